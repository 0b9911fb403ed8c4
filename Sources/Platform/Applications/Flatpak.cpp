/*
 * Reads Flatpak's on-disk layout directly to tell which applications are installed, which run and
 * which folders they may write, and starts the flatpak program for one job: removal. Lookups go
 * through a UserFiles gate, and what cannot be read counts as absent. deployment() follows the
 * "current" and "active" links to one commit folder, and the metadata, AppStream and grant readers
 * build their paths from the Deployment it returns. isValidID guards both ends: it runs before an
 * ID becomes part of a deployment's path and before uninstall() puts one on a command line. No
 * state is kept between calls, so each call reads the disk again.
 */
#include "Platform/Applications/Flatpak.h"

#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/AdministratorPrompt.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <system_error>

namespace ostrel::Flatpak {
namespace {

namespace fs = std::filesystem;

// The contents of a small file, unless it leads onto a share left unasked.
std::optional<std::string> smallFile(const fs::path& path, std::size_t limit, const UserFiles& files) {
  return files.read(path.native(), limit);
}

// The value of one key of a small key file (Flatpak's metadata and sandbox records).
std::optional<std::string> keyFileValue(const fs::path& path, const char* group, const char* key,
                                        const UserFiles& files) {
  // At most 1 MiB is asked for. No contents, text GLib cannot parse, and a missing group or key
  // all give the same none, so callers cannot tell them apart.
  const auto contents = smallFile(path, 1 << 20, files);
  if (!contents) return std::nullopt;
  GKeyFile* keys = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_data(keys, contents->data(), contents->size(), G_KEY_FILE_NONE, nullptr)) {
    // GLib hands over a newly allocated string, so it is copied into `value` before being freed.
    // The key file itself is freed on the one path out below; an early return added in between
    // would leak it.
    if (gchar* text = g_key_file_get_string(keys, group, key, nullptr)) {
      value = text;
      g_free(text);
    }
  }
  g_key_file_free(keys);
  return value;
}

// The text of a symbolic link; none for anything else.
std::optional<std::string> linkText(const fs::path& path, const UserFiles& files) {
  return files.linkText(path.native());
}

bool realFolder(const fs::path& path, const UserFiles& files) {
  // A failed status query counts as "not a folder", so a path that is missing is refused just as a
  // plain file is.
  const std::optional<struct stat> status = files.status(path.native(), false);
  return status && S_ISDIR(status->st_mode);
}

// The value of an XML attribute in a tag's text: name="value" or name='value'.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  // Each occurrence of the name is tried until one is a whole attribute. In `<release
  // data-version="9" version="1.2"`, the first "version" follows a "-" and is passed over, and the
  // second gives "1.2".
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool wordStart = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
    size_t cursor = at + name.size();
    while (cursor < tag.size() && tag[cursor] == ' ') ++cursor;
    if (!wordStart || cursor >= tag.size() || tag[cursor] != '=') continue;
    ++cursor;
    while (cursor < tag.size() && tag[cursor] == ' ') ++cursor;
    if (cursor >= tag.size() || (tag[cursor] != '"' && tag[cursor] != '\'')) continue;
    const char quote = tag[cursor];
    const size_t end = tag.find(quote, cursor + 1);
    // A value whose quote never closes ends the search with none, as whatever follows would be
    // read from inside that value.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(cursor + 1, end - cursor - 1));
  }
  return std::nullopt;
}

std::string installationWord(Installation installation) {
  return installation == Installation::user ? "--user" : "--system";
}

}  // namespace

fs::path folder(Installation installation, const fs::path& home) {
  if (installation == Installation::user) return SystemPaths::base(SystemPaths::Base::data, home) / "flatpak";
  // `home` plays no part here: the system's installation is the same for every home.
  return SystemPaths::system("/var/lib/flatpak");
}

bool isValidID(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  // Where the last element starts decides whether "-" is allowed. In "org.gnome.my-app" the last
  // dot is at 9 and "my-app" starts at 10, so it passes; in "org.my-x.app" the element "my-x"
  // starts at 4, before the last dot at 8, and the ID is refused.
  const size_t lastDot = id.rfind('.');
  size_t elements = 0;
  // Running while `at` equals the size lets a trailing dot produce one more, empty element, which
  // is then refused: "org.a.b." fails, although three elements were counted before it.
  for (size_t at = 0; at <= id.size();) {
    size_t end = id.find('.', at);
    if (end == std::string_view::npos) end = id.size();
    const std::string_view element = id.substr(at, end - at);
    const bool last = at > lastDot;
    if (element.empty() || (element.front() >= '0' && element.front() <= '9')) return false;
    for (const char c : element) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            (c == '-' && last)))
        return false;
    }
    ++elements;
    at = end + 1;
  }
  return elements >= 3;
}

std::optional<Deployment> deployment(Installation installation, const std::string& id, const fs::path& home) {
  return deployment(installation, id, home, UserFiles::ofRun(home.native()));
}

std::optional<Deployment> deployment(Installation installation, const std::string& id, const fs::path& home,
                                     const UserFiles& files) {
  // This comes before any path is built: a valid ID holds no "/" and no empty element, so it stays
  // a single name below "app".
  if (!isValidID(id)) return std::nullopt;
  const fs::path app = folder(installation, home) / "app" / id;
  if (!realFolder(app, files)) return std::nullopt;
  const auto current = linkText(app / "current", files);
  if (!current) return std::nullopt;
  // Splits at the first slash: "x86_64/stable" gives arch "x86_64" and branch "stable". Any
  // further slash stays in the branch, for the oneName check below to judge. Each folder is then
  // checked before the next link is read beneath it.
  const size_t slash = current->find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string arch = current->substr(0, slash);
  const std::string branch = current->substr(slash + 1);
  if (!PathText::oneName(arch) || !PathText::oneName(branch) || !realFolder(app / arch, files) ||
      !realFolder(app / arch / branch, files))
    return std::nullopt;
  const auto active = linkText(app / arch / branch / "active", files);
  if (!active || !PathText::oneName(*active)) return std::nullopt;
  const fs::path commit = app / arch / branch / *active;
  if (!realFolder(commit, files)) return std::nullopt;
  // An optional without a value never equals the ID, so missing or unreadable metadata fails here
  // just as a different name does.
  if (keyFileValue(commit / "metadata", "Application", "name", files) != id) return std::nullopt;
  return Deployment{id, installation, app, commit, arch, branch};
}

std::vector<Deployment> deployments(Installation installation, const fs::path& home) {
  return deployments(installation, home, UserFiles::ofRun(home.native()));
}

std::vector<Deployment> deployments(Installation installation, const fs::path& home, const UserFiles& files) {
  std::vector<Deployment> found;
  // An "app" folder that cannot be listed gives an empty result, the same as an installation
  // without applications.
  std::vector<std::string> names = files.names((folder(installation, home) / "app").native()).value_or(std::vector<std::string>{});
  // In a stable order, whatever order the folder lists them in.
  std::sort(names.begin(), names.end());
  // Names that are no valid ID, and leftovers without a complete deployment, drop out here because
  // deployment() gives none for them.
  for (const std::string& name : names) {
    if (auto app = deployment(installation, name, home, files)) found.push_back(std::move(*app));
  }
  return found;
}

fs::path exportedEntry(const Deployment& deployment) {
  // Only builds the path; whether the entry exists is for the caller to find out.
  return deployment.commit / "export/share/applications" / (deployment.id + ".desktop");
}

namespace {

// The application's AppStream metadata: its metainfo (or older appdata) file's text.
std::optional<std::string> metainfo(const Deployment& deployment, const UserFiles& files) {
  const fs::path share = deployment.commit / "files/share";
  // The first of these that can be read wins, even when it names no release or category; the later
  // ones are not consulted to fill gaps. Each may be up to 4 MiB.
  for (const fs::path& file : {share / "metainfo" / (deployment.id + ".metainfo.xml"),
                               share / "metainfo" / (deployment.id + ".appdata.xml"),
                               share / "appdata" / (deployment.id + ".appdata.xml")}) {
    if (auto text = smallFile(file, 4 << 20, files)) return text;
  }
  return std::nullopt;
}

// The first <release>'s version (releases are listed newest first).
std::optional<std::string> releaseVersion(const std::string& text) {
  for (size_t at = text.find("<release"); at != std::string::npos; at = text.find("<release", at + 1)) {
    // 8 is the length of "<release", so this is the character after it. The enclosing "<releases>"
    // has an "s" there and is skipped; without this test it would be taken for the first release,
    // and no version would be found.
    const char next = at + 8 < text.size() ? text[at + 8] : '\0';
    if (next != ' ' && next != '\t' && next != '\n' && next != '/' && next != '>') continue;
    const size_t close = text.find('>', at);
    if (close == std::string::npos) break;
    // The first release tag decides alone: if it has no version attribute the result is none, and
    // no older release is tried in its place.
    return attribute(std::string_view(text).substr(at, close - at), "version");
  }
  return std::nullopt;
}

std::vector<std::string> categoryNames(const std::string& text) {
  std::vector<std::string> found;
  constexpr std::string_view open = "<category>";
  constexpr std::string_view close = "</category>";
  constexpr std::size_t most = DesktopEntry::categoryLimit;
  // The limit counts names kept, not tags seen, so duplicates and refused names use none of it. It
  // also keeps the linear search for duplicates below short.
  for (size_t at = text.find(open); at != std::string::npos && found.size() < most; at = text.find(open, at + 1)) {
    const size_t start = at + open.size();
    const size_t end = text.find(close, start);
    if (end == std::string::npos) break;
    std::string name = text.substr(start, end - start);
    const size_t first = name.find_first_not_of(" \t\n");
    const size_t last = name.find_last_not_of(" \t\n");
    // Trimming comes before the checks, so a name on a line of its own between the tags matches
    // the same name written inline. A blank one becomes empty, as substr with npos as its start
    // would throw.
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (DesktopEntry::plainCategory(name) && std::find(found.begin(), found.end(), name) == found.end()) found.push_back(std::move(name));
  }
  return found;
}

}  // namespace

std::optional<std::string> version(const Deployment& deployment) {
  const auto text = metainfo(deployment, UserFiles::ofRun(SystemPaths::home().native()));
  return text ? releaseVersion(*text) : std::nullopt;
}

std::vector<std::string> categories(const Deployment& deployment) {
  const auto text = metainfo(deployment, UserFiles::ofRun(SystemPaths::home().native()));
  return text ? categoryNames(*text) : std::vector<std::string>{};
}

AppStream appStream(const Deployment& deployment) {
  return appStream(deployment, UserFiles::ofRun(SystemPaths::home().native()));
}

// Both values come from the same text, so they agree even if the file is replaced meanwhile;
// calling version() and categories() separately reads it twice.
AppStream appStream(const Deployment& deployment, const UserFiles& files) {
  const auto text = metainfo(deployment, files);
  if (!text) return {};
  return {releaseVersion(*text), categoryNames(*text)};
}

fs::path overrideFile(const std::string& id, const fs::path& home) {
  // The override lies in the user's installation folder whichever installation the application
  // itself is in.
  return folder(Installation::user, home) / "overrides" / id;
}

std::vector<fs::path> writableGrants(const Deployment& deployment, const fs::path& home) {
  const std::pair<std::string_view, SystemPaths::Base> prefixes[] = {
      {"xdg-config/", SystemPaths::Base::config},
      {"xdg-data/", SystemPaths::Base::data},
      {"xdg-cache/", SystemPaths::Base::cache},
      {"xdg-state/", SystemPaths::Base::state}};
  // The subfolder of a base folder a grant names ("xdg-config/name/", "~/.config/name"), lexically
  // normal; none for anything else.
  const auto subfolder = [&](std::string_view grant) -> std::optional<fs::path> {
    std::optional<fs::path> path;
    for (const auto& [prefix, base] : prefixes) {
      // Joining replaces the base when the rest is absolute: "xdg-config//etc" becomes "/etc". The
      // check on the normal path below refuses it, so that check must stay after the join.
      if (grant.starts_with(prefix)) path = SystemPaths::base(base, home) / grant.substr(prefix.size());
    }
    if (!path && grant.starts_with("~/")) path = home / grant.substr(2);
    if (!path) return std::nullopt;
    fs::path normal = path->lexically_normal();
    // "xdg-config/app/" normalises to a path ending in a slash, which has no filename. Dropping
    // the slash gives it the same key as "xdg-config/app", so a later grant of either spelling
    // replaces the other.
    if (!normal.has_filename()) normal = normal.parent_path();
    // Only a subfolder strictly inside a base folder, however it was written.
    for (const auto& [prefix, base] : prefixes) {
      // Judged against all four bases, not just the one the grant named. "xdg-config/" gives "."
      // and is refused as a whole base; "xdg-config/../.ssh" gives "../.ssh" and is refused as
      // outside; "~/.config/../.cache/app" passes as a subfolder of the cache, with the usual base
      // folders.
      const fs::path relative = normal.lexically_relative(SystemPaths::base(base, home).lexically_normal());
      if (!relative.empty() && relative != "." && *relative.begin() != "..") return normal;
    }
    return std::nullopt;
  };
  // Each folder with whether it is writable as the last word on it says, in the order first granted.
  std::vector<std::pair<fs::path, bool>> granted;
  // Holds positions in `granted` rather than pointers, which would dangle when the vector grows.
  std::map<fs::path, size_t> grantedAt;
  const auto take = [&](const std::optional<std::string>& filesystems) {
    if (!filesystems) return;
    const std::string_view list = *filesystems;
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(';', at);
      if (end == std::string_view::npos) end = list.size();
      std::string_view grant = list.substr(at, end - at);
      at = end + 1;
      const bool negated = grant.starts_with('!');
      if (negated) grant.remove_prefix(1);
      // A "!" wins over any mode after it. Otherwise "xdg-data/app" without a mode is writable, as
      // are ":rw" and ":create", while ":ro" or an unknown mode is not.
      bool writable = !negated;
      if (const size_t colon = grant.rfind(':'); colon != std::string_view::npos) {
        const std::string_view mode = grant.substr(colon + 1);
        writable = writable && (mode == "rw" || mode == "create");
        grant = grant.substr(0, colon);
      }
      const auto path = subfolder(grant);
      if (!path) continue;
      // A known folder keeps its place and takes the newest word, even once the limit is reached;
      // only new folders are then dropped. Refused or read-only grants are recorded too, so they
      // also count towards the limit.
      if (const auto known = grantedAt.find(*path); known != grantedAt.end()) {
        granted[known->second].second = writable;
      } else if (granted.size() < grantLimit) {
        grantedAt.emplace(*path, granted.size());
        granted.emplace_back(*path, writable);
      }
    }
  };
  const UserFiles files = UserFiles::ofRun(home.native());
  // The order matters: the last word on a folder wins, so the override must be taken second. With
  // "xdg-config/app" in the metadata and "!xdg-config/app" in the override, the folder ends as not
  // writable and is left out.
  take(keyFileValue(deployment.commit / "metadata", "Context", "filesystems", files));
  take(keyFileValue(overrideFile(deployment.id, home), "Context", "filesystems", files));
  std::vector<fs::path> grants;
  for (const auto& [path, writable] : granted) {
    if (writable) grants.push_back(path);
  }
  return grants;
}

fs::path tool() {
  // A variable that is set but empty counts as unset; otherwise the program's path would be empty.
  if (const char* configured = std::getenv("OSTREL_FLATPAK"); configured != nullptr && *configured != '\0')
    return configured;
  return SystemPaths::system("/usr/bin/flatpak");
}

std::vector<std::string> uninstallArgv(Installation installation, const std::string& id) {
  const fs::path program = installation == Installation::system ? SystemPaths::system("/usr/bin/flatpak") : tool();
  // Each argument is its own element, so no shell splits or expands them. The ID is not checked
  // here; uninstall() does so first, and a valid ID cannot begin with "-" and be read as an
  // option.
  return {program.string(), "uninstall", installationWord(installation), "-y", "--noninteractive", id};
}

std::string uninstallCommand(Installation installation, const std::string& id) {
  // Text to show, with the bare name "flatpak" instead of the path from tool(); uninstall() runs
  // the argument list instead.
  return "flatpak uninstall " + installationWord(installation) + " " + id;
}

Removal uninstall(Installation installation, const std::string& id) {
  Removal removal;
  if (!isValidID(id)) {
    removal.error = "not a Flatpak application ID: " + id;
    return removal;
  }
  const auto argv = uninstallArgv(installation, id);
  // A std::system_error thrown by either way of running becomes the error text, with `succeeded`
  // still false, so callers have one result to look at.
  try {
    if (installation == Installation::system) {
      const auto result = AdministratorPrompt::run(argv);
      removal.succeeded = result.status == 0;
      removal.cancelled = result.cancelled;
      removal.noPrompt = result.noPrompt;
      removal.error = result.errorOutput;
    } else {
      std::optional<std::vector<std::string>> environment = SystemPaths::programEnvironment();
      const auto result = ChildProcess::run(
          argv, {.timeout = std::chrono::minutes(10), .captureOutput = false, .environment = environment});
      // Both conditions must hold: a run cut off by the time limit is a failure whatever status it
      // carries, and gets its own message in place of flatpak's output. The limit is set for the
      // user's installation only.
      removal.succeeded = result.status == 0 && !result.timedOut;
      removal.error = result.timedOut ? "flatpak did not finish within 10 minutes" : result.errorOutput;
    }
  } catch (const std::system_error& failure) {
    removal.error = failure.what();
  }
  return removal;
}

std::set<std::string> running() {
  std::set<std::string> ids;
  const fs::path instances =
      SystemPaths::system("/run/user/" + std::to_string(::getuid()) + "/.flatpak");
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  for (const std::string& name : files.names(instances.native()).value_or(std::vector<std::string>{})) {
    const fs::path instance = instances / name;
    const auto id = keyFileValue(instance / "info", "Application", "name", files);
    // A sandbox whose record is unreadable or names no valid ID is passed over, and the others are
    // still looked at.
    if (!id || !isValidID(*id)) continue;
    const auto record = smallFile(instance / "bwrapinfo.json", 1 << 16, files);
    if (!record) continue;
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next test.
    const auto info = nlohmann::json::parse(*record, nullptr, false);
    // The order of these tests matters: indexing a const object by a missing key is undefined, and
    // get would throw on a value of the wrong type.
    if (!info.is_object() || !info.contains("child-pid") || !info["child-pid"].is_number_integer()) continue;
    const auto pid = info["child-pid"].get<long long>();
    // Zero and negative numbers name no single process. An instance folder whose process has gone
    // is not counted, and several sandboxes of one application add its ID once, as the result is a
    // set.
    if (pid > 0 && files.status((SystemPaths::procRoot() / std::to_string(pid)).native())) ids.insert(*id);
  }
  return ids;
}

}  // namespace ostrel::Flatpak
