#include "Platform/SystemPaths.h"

#include "Platform/Files/GuardedPlaces.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Files/WorkTree.h"
#include "Platform/Text/EachLine.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <span>
#include <string>

extern char** environ;

namespace ostrel::SystemPaths {
namespace {

std::mutex overridesMutex;
Scope::Roots overrides;

std::optional<std::filesystem::path> overridden(std::optional<std::filesystem::path> Scope::Roots::*member) {
  std::lock_guard lock(overridesMutex);
  return overrides.*member;
}

std::optional<std::filesystem::path> fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path below(const std::filesystem::path& base, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return base;
  return base / std::filesystem::path(std::string(path));
}

// The path with "." and ".." worked out and without a trailing slash, so that two spellings of
// one folder ("/home/u/", "/home/u/.", "/home/u") compare equal element by element.
std::filesystem::path normalForm(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// What adoptEnvironmentHome found in HOME and what it put there instead. Written once at a
// program's start, before other threads run.
struct Adoption {
  std::filesystem::path login;
  std::filesystem::path adopted;
};
std::optional<Adoption> adoption;

}  // namespace

std::filesystem::path loginHome() {
  if (auto value = fromEnvironment("HOME")) {
    if (adoption && *value == adoption->adopted) return adoption->login;
    return normalForm(*value);  // "/home/u/" is "/home/u"
  }
  // No HOME (a daemon's environment): the password database knows.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return "/";
}

namespace {

// `path` is `folder` or lies below it, element by element (both in normal form): "/home/ux" is not
// below "/home/u".
bool within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

bool strictlyBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path normal = normalForm(path);
  const std::filesystem::path base = normalForm(folder);
  return within(normal, base) && normal != base;
}

}  // namespace

bool environmentDescribes(const std::filesystem::path& home) {
  if (overridden(&Scope::Roots::home) || fromEnvironment("OSTREL_HOME")) return false;
  return normalForm(home) == normalForm(loginHome());
}

namespace {

struct BaseFolder {
  const char* variable;
  const char* fallback;  // below the home
};

BaseFolder baseFolder(Base kind) {
  switch (kind) {
    case Base::cache: return {"XDG_CACHE_HOME", ".cache"};
    case Base::config: return {"XDG_CONFIG_HOME", ".config"};
    case Base::data: return {"XDG_DATA_HOME", ".local/share"};
    case Base::state: return {"XDG_STATE_HOME", ".local/state"};
  }
  return {"XDG_CACHE_HOME", ".cache"};
}

struct UserFolderName {
  UserFolder kind;
  std::string_view key;  // in user-dirs.dirs, without "XDG_" and "_DIR"
  std::string_view fallback;
};

constexpr std::array<UserFolderName, 8> userFolderNames = {{
    {UserFolder::desktop, "DESKTOP", "Desktop"},
    {UserFolder::documents, "DOCUMENTS", "Documents"},
    {UserFolder::download, "DOWNLOAD", "Downloads"},
    {UserFolder::music, "MUSIC", "Music"},
    {UserFolder::pictures, "PICTURES", "Pictures"},
    {UserFolder::videos, "VIDEOS", "Videos"},
    {UserFolder::publicShare, "PUBLICSHARE", "Public"},
    {UserFolder::templates, "TEMPLATES", "Templates"},
}};

const UserFolderName& userFolderName(UserFolder kind) {
  for (const UserFolderName& name : userFolderNames) {
    if (name.kind == kind) return name;
  }
  return userFolderNames[0];
}

// The value of `XDG_<key>_DIR="..."` in the text of a user-dirs.dirs file, unquoted: the file's
// one form is a double-quoted string in which a backslash takes the next character as it is.
std::optional<std::string> userDirsValue(std::string_view text, std::string_view key) {
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::string> found;
  eachLine(text, [&](std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(name) || line.substr(name.size()).substr(0, 2) != "=\"") return;
    std::string value;
    bool closed = false;
    for (size_t i = name.size() + 2; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value.push_back(c);
      }
    }
    if (closed) found = std::move(value);  // the last line naming a folder wins, as in a shell
  });
  return found;
}

// The path as it is reached: every link in it followed by its text against the mount table (the
// gate's resolution), so that a user folder linked onto a share that does not answer holds up no
// one; the path itself where it cannot be resolved.
std::filesystem::path reached(const UserFiles& gate, const std::filesystem::path& path) {
  const std::optional<std::string> resolved = gate.resolved(path.native());
  return resolved ? normalForm(*resolved) : path;
}

// The folders user-dirs.dirs in `config` names, in the order of userFolderNames and in normal
// form; an empty path where it names none that may be taken. The file is read only as a regular
// file and only its first 64 KiB (it holds a few hundred bytes): a FIFO, a device or a huge file
// there changes nothing. A folder given as "$HOME/..." must lie below the home; an absolute one is
// taken only for the process's own home, and never when it is "/", the home or a folder above it
// ("$HOME" alone, "$HOME/" and "$HOME/.." all turn the folder off), as written or as reached
// through links.
std::array<std::filesystem::path, userFolderNames.size()> namedUserFolders(const std::filesystem::path& config,
                                                                          const std::filesystem::path& home) {
  std::array<std::filesystem::path, userFolderNames.size()> folders;
  constexpr size_t mostBytes = 64 * 1024;
  std::optional<std::string> text = SmallFile::head(config / "user-dirs.dirs", mostBytes);
  if (!text) return folders;
  // A line the limit cut short is not read.
  if (text->size() == mostBytes) text->erase(std::min(text->size(), text->rfind('\n') + 1));
  const std::filesystem::path normalHome = normalForm(home);
  const UserFiles gate = UserFiles::ofRun(normalHome.native());
  const bool ownHome = environmentDescribes(home);
  std::optional<std::filesystem::path> homeReached;
  const auto reachedHome = [&]() -> const std::filesystem::path& {
    if (!homeReached) homeReached = reached(gate, normalHome);
    return *homeReached;
  };
  for (size_t i = 0; i < userFolderNames.size(); ++i) {
    const std::optional<std::string> value = userDirsValue(*text, userFolderNames[i].key);
    if (!value || value->find('\0') != std::string::npos) continue;
    if (*value == "$HOME" || value->starts_with("$HOME/")) {
      const std::filesystem::path folder = normalForm(below(normalHome, std::string_view(*value).substr(5)));
      if (strictlyBelow(folder, normalHome)) folders[i] = folder;
    } else if (value->starts_with('/') && ownHome) {
      const std::filesystem::path folder = normalForm(*value);
      if (!within(normalHome, folder)) folders[i] = folder;
    }  // other forms are not the file's
    // A folder that reaches the home or a folder above it through a link ("~/self" -> ".") is off
    // as well: it would make the home that user folder.
    if (!folders[i].empty() && within(reachedHome(), reached(gate, folders[i]))) folders[i].clear();
  }
  return folders;
}

size_t userFolderIndex(UserFolder kind) {
  for (size_t i = 0; i < userFolderNames.size(); ++i) {
    if (userFolderNames[i].kind == kind) return i;
  }
  return 0;
}

// Device and inode of what the path leads to (links followed), so that a folder reached through a
// link or a bind mount is still recognised; none for one the gate keeps unasked (a share).
std::optional<std::pair<dev_t, ino_t>> identity(const UserFiles& gate, const std::filesystem::path& path) {
  const std::optional<struct stat> status = gate.status(path.native());
  if (!status) return std::nullopt;
  return std::pair{status->st_dev, status->st_ino};
}

// Whether the folder an XDG variable names (for the process's own home) may serve as that base
// folder: absolute, and neither "/", the home, a folder above the home, nor a place the deletion
// guard keeps (the home's structural, sealed and personal folders, the user folders user-dirs.dirs
// names) or a folder inside one, judged both as written and through links and mounts. The caches
// and state folders are emptied by the disk cleanup's sweeps, so those must also be named as what
// they are ("…cache…", "…state…" in a component, below the home for one inside it): a folder of
// projects or settings named there is not taken.
bool usableBase(Base kind, const std::filesystem::path& value, const std::filesystem::path& home) {
  if (!value.is_absolute()) return false;  // the base-directory rules ignore a relative value
  const std::filesystem::path folder = normalForm(value);
  const std::filesystem::path normalHome = normalForm(home);
  const UserFiles gate = UserFiles::ofRun(normalHome.native());
  // The folder is judged as written and as reached: a link on the way may lead somewhere else
  // ("<T>/my-cache/h/projects" with "h" a link to the home is the home's projects folder).
  const std::filesystem::path reachedFolder = reached(gate, folder);
  const std::filesystem::path reachedHome = reached(gate, normalHome);
  if (within(normalHome, folder) || within(reachedHome, reachedFolder)) return false;  // "/", the home or above

  if (kind == Base::cache || kind == Base::state) {
    // Named as what it is below the home ("~/.xdg/cache", "~/tmp/state") or anywhere in its path
    // outside it ("/var/cache/me").
    const std::string_view word = kind == Base::cache ? "cache" : "state";
    const auto saysSo = [&](const std::filesystem::path& path, const std::filesystem::path& homeFolder) {
      const std::filesystem::path named = within(path, homeFolder) ? path.lexically_relative(homeFolder) : path;
      return std::any_of(named.begin(), named.end(), [&](const std::filesystem::path& part) {
        std::string text = part.string();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text.find(word) != std::string::npos;
      });
    };
    if (!saysSo(folder, normalHome) || !saysSo(reachedFolder, reachedHome)) return false;
    // The cleanup empties these folders: one inside a version-control work tree (a repository
    // whose name holds "cache", at any level above) holds someone's work, not a cache.
    if (WorkTree::holds(folder) || WorkTree::holds(reachedFolder)) return false;
  }

  std::vector<std::filesystem::path> guarded;
  for (const auto& table : {std::span<const std::string_view>(GuardedPlaces::structural),
                            std::span<const std::string_view>(GuardedPlaces::sealed),
                            std::span<const std::string_view>(GuardedPlaces::personal),
                            std::span<const std::string_view>(GuardedPlaces::conventional)}) {
    for (const std::string_view relative : table) guarded.push_back(below(normalHome, relative));
  }
  // The user folders as the default settings folder names them and, for the other base folders,
  // as the settings folder in use does (judging that one cannot read its own file).
  for (const std::filesystem::path& named : namedUserFolders(below(normalHome, ".config"), home))
    guarded.push_back(named);
  if (kind != Base::config) {
    for (const std::filesystem::path& named : namedUserFolders(base(Base::config, home), home))
      guarded.push_back(named);
  }
  std::erase_if(guarded, [](const std::filesystem::path& place) { return place.empty(); });
  for (const std::filesystem::path& place : guarded) {
    if (within(folder, normalForm(place)) || within(reachedFolder, reached(gate, place))) return false;
  }

  // The same through links and mounts: the folder is the home or above it, or it or a folder above
  // it is one of those places.
  if (const auto self = identity(gate, folder)) {
    for (std::filesystem::path above = normalHome;; above = above.parent_path()) {
      if (identity(gate, above) == self) return false;
      if (!above.has_relative_path()) break;
    }
  }
  std::vector<std::pair<dev_t, ino_t>> kept;
  for (const std::filesystem::path& place : guarded) {
    if (auto id = identity(gate, place)) kept.push_back(*id);
  }
  for (const std::filesystem::path& spelled : {folder, reachedFolder}) {
    for (std::filesystem::path at = spelled;; at = at.parent_path()) {
      const auto id = identity(gate, at);
      if (id && std::find(kept.begin(), kept.end(), *id) != kept.end()) return false;
      if (!at.has_relative_path()) break;
    }
  }
  return true;
}

}  // namespace

std::filesystem::path root() {
  if (auto value = overridden(&Scope::Roots::root)) return *value;
  return fromEnvironment("OSTREL_SYSTEM_ROOT").value_or("/");
}

std::filesystem::path home() {
  if (auto value = overridden(&Scope::Roots::home)) return *value;
  if (auto value = fromEnvironment("OSTREL_HOME")) return normalForm(*value);
  return loginHome();
}

std::filesystem::path procRoot() {
  if (auto value = overridden(&Scope::Roots::proc)) return *value;
  return fromEnvironment("OSTREL_PROC_ROOT").value_or("/proc");
}

std::filesystem::path sysRoot() {
  if (auto value = overridden(&Scope::Roots::sys)) return *value;
  return fromEnvironment("OSTREL_SYS_ROOT").value_or("/sys");
}

std::filesystem::path system(std::string_view absolute) { return below(root(), absolute); }

std::filesystem::path user(std::string_view relative) {
  if (relative.starts_with("~/")) relative.remove_prefix(2);
  return below(home(), relative);
}

std::filesystem::path base(Base kind) { return base(kind, home()); }

namespace {

// usableBase asks the file system many questions; its answers are kept per process for the
// variables' values and the home they were given for, so that asking again costs a look-up.
std::mutex judgedMutex;
std::map<std::string, bool> judged;

bool usableBaseOnce(Base kind, const std::filesystem::path& value, const std::filesystem::path& home) {
  std::string key = std::to_string(static_cast<int>(kind));
  for (const std::string& part : {value.string(), home.string()}) key += '\0' + part;
  // Judging the other base folders reads the settings folder's user-dirs.dirs.
  for (Base other : {Base::cache, Base::config, Base::data, Base::state}) {
    const char* variable = std::getenv(baseFolder(other).variable);
    key += '\0' + std::string(variable != nullptr ? variable : "\x01");
  }
  {
    std::lock_guard lock(judgedMutex);
    if (const auto found = judged.find(key); found != judged.end()) return found->second;
  }
  const bool usable = usableBase(kind, value, home);
  std::lock_guard lock(judgedMutex);
  if (judged.size() >= 256) judged.clear();  // a bound for a process that keeps changing them
  judged.emplace(std::move(key), usable);
  return usable;
}

}  // namespace

std::filesystem::path base(Base kind, const std::filesystem::path& home) {
  const BaseFolder folder = baseFolder(kind);
  if (environmentDescribes(home)) {
    if (auto value = fromEnvironment(folder.variable); value && usableBaseOnce(kind, *value, home)) {
      return normalForm(*value);
    }
  }
  return below(home, folder.fallback);
}

std::filesystem::path own(Base kind) { return base(kind) / "ostrel"; }

std::filesystem::path userFolder(UserFolder kind) { return userFolder(kind, home()); }

std::filesystem::path userFolder(UserFolder kind, const std::filesystem::path& home) {
  const std::filesystem::path named = namedUserFolders(base(Base::config, home), home)[userFolderIndex(kind)];
  return named.empty() ? below(home, userFolderName(kind).fallback) : named;
}

std::string expandFolders(std::string_view pattern, const std::filesystem::path& home) {
  const auto replaced = [&](std::string_view name, const std::filesystem::path& folder) -> std::optional<std::string> {
    if (!pattern.starts_with(name)) return std::nullopt;
    const std::string_view rest = pattern.substr(name.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return folder.string() + std::string(rest);
  };
  if (!pattern.starts_with("$XDG_")) return std::string(pattern);
  for (Base kind : {Base::cache, Base::config, Base::data, Base::state}) {
    if (auto path = replaced(std::string("$") + baseFolder(kind).variable, base(kind, home))) return *path;
  }
  for (const UserFolderName& name : userFolderNames) {
    if (auto path = replaced("$XDG_" + std::string(name.key) + "_DIR", userFolder(name.kind, home))) return *path;
  }
  return std::string(pattern);
}

std::optional<std::vector<std::string>> programEnvironment() {
  const std::filesystem::path inUse = home();
  if (environmentDescribes(inUse)) return std::nullopt;
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const auto speaksOfTheHome = [&] {
      if (name == "HOME") return true;
      for (Base kind : {Base::cache, Base::config, Base::data, Base::state}) {
        if (name == baseFolder(kind).variable) return true;
      }
      return false;
    };
    if (!speaksOfTheHome()) entries.emplace_back(text);
  }
  entries.push_back("HOME=" + inUse.string());
  return entries;
}

void adoptEnvironmentHome() {
  const std::optional<std::filesystem::path> moved = fromEnvironment("OSTREL_HOME");
  if (!moved) return;
  adoption = Adoption{loginHome(), *moved};
  ::setenv("HOME", moved->c_str(), 1);
  for (Base kind : {Base::cache, Base::config, Base::data, Base::state}) ::unsetenv(baseFolder(kind).variable);
}

Scope::Scope(Roots roots) {
  std::lock_guard lock(overridesMutex);
  previous_ = overrides;
  if (roots.root) overrides.root = roots.root;
  if (roots.home) overrides.home = roots.home;
  if (roots.proc) overrides.proc = roots.proc;
  if (roots.sys) overrides.sys = roots.sys;
}

Scope::~Scope() {
  std::lock_guard lock(overridesMutex);
  overrides = previous_;
}

}  // namespace ostrel::SystemPaths
