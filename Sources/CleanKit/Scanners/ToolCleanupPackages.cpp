/*
 * Turns the clean-up commands of Homebrew, Go and pnpm into items and judges such commands again
 * later. A scan finds each program through toolFolders and tool, asks it what or where it would
 * clean, and stores the finished command in the item. isCommand judges a command by its words and
 * the program's place, without running anything; commandRefusal reads the present state from the
 * mount table and, for Go and pnpm, from the tool itself. The words built in the scan and the
 * words those two functions expect must change together.
 */
#include "CleanKit/Scanners/ToolCleanup.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace ostrel::ToolCleanup {
namespace {

std::optional<std::string> blockedBy(const ScanContext& ctx, const std::string& program) {
  if (const auto running = ctx.processes.running({program})) return tr("quit %1$@ first", *running);
  return std::nullopt;
}

// The item of a package manager that prunes one folder of its own with `command`, sized by that
// folder, blocked while a file system is mounted in it (a lasting reason, shown first) or while
// `program` runs.
CleanItem folderItem(const ScanContext& ctx, std::string id, std::string title, const std::string& folder,
                     const TreeSize& size, Safety safety, std::string note, const std::string& program,
                     std::string hint, std::vector<std::string> command) {
  CleanItem item;
  item.id = std::move(id);
  item.category = CleanCategory::devCaches;
  item.title = std::move(title);
  item.detail = FS::tilde(folder, ctx.options.home);
  item.safety = safety;
  item.bytes = size.bytes;
  item.files = size.files;
  item.lastUsed = size.newest;
  item.note = std::move(note);
  item.blocked = mountRefusal({folder}, ctx.options.home);
  if (!item.blocked) item.blocked = blockedBy(ctx, program);
  item.hint = std::move(hint);
  // No paths are set: the tool's own command does the removal, and the folder above serves for the
  // size, the detail and the mount check.
  item.commands = std::vector<std::vector<std::string>>{std::move(command)};
  return item;
}

// A folder a tool named as its own, when a command of that tool run for `home` may empty it: an
// absolute path to a real folder (a link would lead the tool elsewhere) that the home's deletion
// guard lets removal take, so inside the home (as written and as reached) and outside the folders
// the guard keeps. A folder the guard refuses only for a mount inside it is still the tool's: its
// item is shown, and refused for that mount (mountRefusal).
std::optional<std::string> ownFolder(const std::string& answer, const std::string& home) {
  // This also ends an empty answer, or a warning printed in place of a path.
  if (!answer.starts_with("/")) return std::nullopt;
  const std::string folder = PathForm::standardized(answer);
  if (!FS::isDirectory(folder)) return std::nullopt;
  const Guard guard(home);
  const auto refused = guard.refusal(folder);
  // Comparing the two answers lets through just a refusal caused by a mount. When the guard gives
  // another reason the texts differ, or mountRefusal has none, and the folder is dropped.
  if (refused && refused != guard.mountRefusal(folder)) return std::nullopt;
  return folder;
}

// The last non-empty line of a tool's output (tools may warn first).
std::string lastLine(const std::string& output) {
  std::string line;
  // Empty lines never replace the line kept so far, and a last line without a line break counts:
  // "warning\n\n/store\n" gives "/store".
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) line = output.substr(start, end - start);
    start = end + 1;
  }
  return line;
}

// Compares text alone, without resolving or normalising the word, so a roundabout spelling such as
// "/usr/bin/../bin/go" is not accepted.
bool isToolPath(const std::string& word, const std::string& name, const std::string& home) {
  const auto folders = toolFolders(home);
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return word == folder + "/" + name; });
}

}  // namespace

std::vector<CleanItem> scan(const ScanContext& ctx) {
  std::vector<CleanItem> items;
  // The elements of a braced list are const, so these items are copied out, while those of the
  // extensions below can be moved.
  for (auto&& item : {homebrew(ctx), goModules(ctx), pnpmPrune(ctx)}) {
    if (item) items.push_back(*item);
  }
  for (CleanItem& item : obsoleteExtensions(ctx)) items.push_back(std::move(item));
  return items;
}

// The order is the order of preference, since tool takes the first hit. isCommand compares with
// the same list, so a folder dropped here also makes commands found in it unacceptable.
std::vector<std::string> toolFolders(const std::string& home) {
  std::vector<std::string> folders = {SystemPaths::system("/opt/homebrew/bin").string(),
                                      SystemPaths::system("/usr/local/bin").string(),
                                      SystemPaths::system("/usr/local/go/bin").string(),
                                      FS::expand("~/go/bin", home),
                                      FS::expand("~/.local/bin", home),
                                      FS::expand("~/Library/pnpm", home),
                                      FS::expand("~/.local/share/pnpm", home),
                                      SystemPaths::system("/home/linuxbrew/.linuxbrew/bin").string(),
                                      SystemPaths::system("/usr/bin").string(),
                                      FS::expand("$XDG_DATA_HOME/pnpm", home)};
  // The search path describes the real system: it counts only when the system root is the real
  // one. Its relative entries would depend on the working folder, and the login's own folders
  // are no place to look for the tools of another home.
  const char* path = std::getenv("PATH");
  if (path != nullptr && SystemPaths::root() == "/") {
    const std::string login = SystemPaths::loginHome().lexically_normal().string();
    const bool loginsHome = SystemPaths::environmentDescribes(home);
    const auto inside = [](const std::string& folder, const std::string& base) {
      // The added slash keeps "/Users/ab" from counting as inside "/Users/a".
      return folder == base || folder.starts_with(base + "/");
    };
    const std::string_view entries(path);
    // The loop takes an empty last entry too. "/a::/b" gives "/a", an empty entry and "/b"; the
    // empty one, which in a search path means the working folder, fails the test for a leading
    // slash.
    for (size_t start = 0; start <= entries.size();) {
      size_t end = entries.find(':', start);
      if (end == std::string_view::npos) end = entries.size();
      // Normalising keeps a final slash, so it is cut off below; otherwise "/usr/bin/" and
      // "/usr/bin" would count as two folders and give paths such as "/usr/bin//go". The root
      // itself keeps its slash.
      std::string folder =
          std::filesystem::path(std::string(entries.substr(start, end - start))).lexically_normal().string();
      start = end + 1;
      while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
      if (!folder.starts_with('/')) continue;
      // A folder inside the scanned home stays even when that home lies within the login's. A
      // login home of "/" excludes nothing.
      if (!loginsHome && login != "/" && inside(folder, login) && !inside(folder, home)) continue;
      folders.push_back(std::move(folder));
    }
  }
  // The first occurrence is kept, so removing duplicates does not change which folder is
  // preferred.
  std::vector<std::string> unique;
  for (std::string& folder : folders) {
    if (std::find(unique.begin(), unique.end(), folder) == unique.end()) unique.push_back(std::move(folder));
  }
  return unique;
}

// A tool folder on a share (~/go a link to a NAS, a PATH entry on NFS) is not looked into: the
// gate leaves it alone, so a share that does not answer holds up no scan.
std::optional<std::string> tool(const std::string& name, const ScanContext& ctx) {
  const UserFiles gate = UserFiles::ofRun(ctx.options.home);
  for (const std::string& folder : toolFolders(ctx.options.home)) {
    const std::string path = folder + "/" + name;
    if (gate.executable(path)) return path;
  }
  return std::nullopt;
}

// These stand as the first three words of a brew command, so the program is at index 3, "cleanup"
// at 4 and the prune option at 5. isCommand and commandRefusal count on those places.
const std::vector<std::string>& homebrewSettings() {
  static const std::vector<std::string> settings = {"HOMEBREW_NO_AUTO_UPDATE=1", "HOMEBREW_NO_ENV_HINTS=1",
                                                    "HOMEBREW_NO_ANALYTICS=1"};
  return settings;
}

std::optional<CleanItem> homebrew(const ScanContext& ctx) {
  const auto brew = tool("brew", ctx);
  if (!brew) return std::nullopt;
  // With olderThanDays at 30 this is "--prune=30". The dry run and the real command share it, so
  // the preview and the removal use the same age limit.
  const std::string prune = "--prune=" + std::to_string(ctx.options.olderThanDays);
  std::vector<std::string> dryRun = homebrewSettings();
  dryRun.insert(dryRun.end(), {*brew, "cleanup", "--dry-run", prune});
  const auto [status, output] = Shell::exec(dryRun, 60, nullptr, ctx.options.home);
  if (status != 0) return std::nullopt;

  // The download cache is the "Homebrew downloads" rule's; on Linux it lies in the cache folder.
  std::vector<DryRunEntry> entries = parseBrewDryRun(output);
  for (const char* pattern : {"~/Library/Caches/Homebrew", "$XDG_CACHE_HOME/Homebrew", "~/.cache/Homebrew"}) {
    const std::string downloads = FS::expand(pattern, ctx.options.home);
    // Left in, these bytes would be counted here and under that rule as well.
    std::erase_if(entries, [&](const DryRunEntry& entry) {
      return entry.path == downloads || entry.path.starts_with(downloads + "/");
    });
  }
  std::int64_t total = 0;
  std::vector<std::string> names;
  for (const DryRunEntry& entry : entries) {
    total += entry.bytes;
    // The folder above the version names the package: ".../Cellar/foo/1.2" gives "foo", and a
    // second old version of it adds no second name.
    const std::string name = PathText::lastComponent(PathText::parent(entry.path));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (total <= 0) return std::nullopt;

  CleanItem item;
  item.id = "homebrew-old-versions";
  item.category = CleanCategory::devCaches;
  item.title = tr("Homebrew old versions");
  for (size_t i = 0; i < names.size() && i < 5; ++i) item.detail += (i > 0 ? ", " : "") + names[i];
  if (names.size() > 5) item.detail += "…";
  item.safety = Safety::safe;
  item.bytes = total;
  // This counts the entries of the dry run, each of which may be a whole folder, not single files.
  item.files = static_cast<std::int64_t>(entries.size());
  item.note = tr("older versions of installed formulae and casks; the current ones stay");
  item.blocked = mountRefusal(homebrewFolders(*brew, ctx.options.home), ctx.options.home);
  // The hint is the short form for reading; the command that runs also has the settings and the
  // program's full path.
  item.hint = "brew cleanup " + prune;
  std::vector<std::string> command = homebrewSettings();
  command.insert(command.end(), {*brew, "cleanup", prune});
  item.commands = std::vector<std::vector<std::string>>{command};
  return item;
}

std::optional<std::string> moduleCache(const std::string& go, const std::string& home) {
  // "go clean -modcache" empties whatever go names here, the user's settings file (GOENV) included:
  // only a folder that is Go's module cache, inside the home, is taken.
  const auto [status, output] = Shell::exec({go, "env", "GOMODCACHE"}, 15, nullptr, home);
  if (status != 0) return std::nullopt;
  const auto folder = ownFolder(output, home);
  // A setting that points at an ordinary folder, say "~/src", can pass ownFolder, but without
  // "cache/download" it is not taken for a module cache and is never emptied.
  if (!folder || !FS::isDirectory(*folder + "/cache/download")) return std::nullopt;
  return folder;
}

std::optional<std::string> pnpmStore(const std::string& pnpm, const std::string& home) {
  const auto [status, output] = Shell::exec({pnpm, "store", "path"}, 15, nullptr, home);
  if (status != 0) return std::nullopt;
  return ownFolder(lastLine(output), home);
}

std::optional<std::string> scanPnpmStore(const ScanContext& ctx) {
  const std::string& home = ctx.options.home;
  // The lock is held while pnpm runs, so a second step that asks meanwhile waits for the answer
  // instead of starting pnpm again.
  std::lock_guard lock(ctx.asked->lock);
  if (ctx.asked->pnpmAsked) return ctx.asked->pnpmStore;
  // Set before the early returns below, so that "none" is remembered as well and later steps do
  // not repeat the mount checks or the search.
  ctx.asked->pnpmAsked = true;
  const MountsBelow mounts(home);
  const auto away = [&](const std::string& path) { return DiskScanner::onNetworkOrFuseMount(path, mounts); };
  if (const PathRule* rule = Rules::rule("pnpm-store"); rule != nullptr) {
    for (const std::string& pattern : rule->paths) {
      if (away(FS::expand(pattern, home))) return std::nullopt;
    }
  }
  const auto pnpm = tool("pnpm", ctx);
  if (!pnpm) return std::nullopt;
  std::optional<std::string> store = pnpmStore(*pnpm, home);
  // pnpm's own settings may place the store somewhere the rule does not list, so the answer is
  // checked as well.
  if (store && away(*store)) store.reset();
  ctx.asked->pnpmStore = store;
  return store;
}

std::optional<std::string> mountRefusal(const std::vector<std::string>& folders, const std::string& home) {
  for (const std::string& folder : folders) {
    if (!MountPoints::within(folder).empty())
      return tr("a file system is mounted inside %1$@", FS::tilde(folder, home));
  }
  return std::nullopt;
}

std::vector<std::string> homebrewFolders(const std::string& brew, const std::string& home) {
  // Two steps up from the program: "/opt/homebrew/bin/brew" gives "/opt/homebrew", and so
  // "/opt/homebrew/Cellar".
  const std::string prefix = PathText::parent(PathText::parent(brew));
  std::vector<std::string> folders = {prefix + "/Cellar", prefix + "/Caskroom"};
  for (const char* pattern : {"~/Library/Caches/Homebrew", "$XDG_CACHE_HOME/Homebrew", "~/.cache/Homebrew",
                              "~/Library/Logs/Homebrew"}) {
    std::string folder = FS::expand(pattern, home);
    // Patterns can expand to the same folder, as when $XDG_CACHE_HOME is "~/.cache"; it is then
    // listed once.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  }
  return folders;
}

std::optional<std::string> commandRefusal(const std::vector<std::string>& words, const std::string& home) {
  const auto& settings = homebrewSettings();
  // Six words with the three settings in front mark a brew command. The prune option is not looked
  // at here; isCommand judges it.
  if (words.size() == settings.size() + 3 && std::equal(settings.begin(), settings.end(), words.begin()) &&
      words[settings.size() + 1] == "cleanup") {
    return mountRefusal(homebrewFolders(words[settings.size()], home), home);
  }
  if (words.size() != 3) return std::nullopt;
  const auto refused = [&](std::optional<std::string> folder,
                           const char* tool) -> std::optional<std::string> {
    // No folder means the tool failed, or named a place that may not be emptied; either way the
    // command is refused instead of run on a guess.
    if (!folder) return tr("could not verify where %1$@ keeps its files", tool);
    return mountRefusal({*folder}, home);
  };
  // The tool is asked again because its settings may have changed since the scan. Asking runs the
  // program in words[0], whose place is checked by isCommand and not here.
  if (words[1] == "clean" && words[2] == "-modcache") return refused(moduleCache(words[0], home), "go");
  if (words[1] == "store" && words[2] == "prune") return refused(pnpmStore(words[0], home), "pnpm");
  return std::nullopt;
}

std::optional<CleanItem> goModules(const ScanContext& ctx) {
  const auto go = tool("go", ctx);
  if (!go) return std::nullopt;
  const auto folder = moduleCache(*go, ctx.options.home);
  if (!folder) return std::nullopt;
  const TreeSize size = FS::size(*folder, true, nullptr);
  if (size.bytes < 1) return std::nullopt;

  // This command empties the whole cache, modules still in use included, so the item is for
  // review; pnpm's prune keeps linked packages and is marked safe.
  return folderItem(ctx, "go-mod-cache", tr("Go module cache"), *folder, size, Safety::review,
                    tr("downloaded modules; Go fetches them again on the next build"), "go",
                    "go clean -modcache", {*go, "clean", "-modcache"});
}

std::optional<CleanItem> pnpmPrune(const ScanContext& ctx) {
  const auto found = scanPnpmStore(ctx);
  if (!found) return std::nullopt;
  // scanPnpmStore hands back the store but not the program, which the command needs by its full
  // path.
  const auto pnpm = tool("pnpm", ctx);
  if (!pnpm) return std::nullopt;
  const std::string& store = *found;
  const TreeSize size = FS::size(store, true, nullptr);
  if (size.bytes < 1) return std::nullopt;

  CleanItem item = folderItem(
      ctx, "pnpm-store-prune", tr("pnpm packages no project uses"), store, size, Safety::safe,
      tr("up to the store's size; pnpm keeps what your projects link to, and the result shows what it freed"),
      "pnpm", "pnpm store prune", {*pnpm, "store", "prune"});
  // The item's size is that of the whole store, an upper limit for what a prune frees, so the
  // store is named here as the folder to measure.
  item.measure = std::vector<std::string>{store};
  return item;
}

// "Would remove: /c/foo/1.2 (34 files, 5.6MB)" gives the path "/c/foo/1.2" and, from the last
// piece between commas, 5600000 bytes. Lines of any other form are passed over.
std::vector<DryRunEntry> parseBrewDryRun(const std::string& output) {
  constexpr std::string_view head = "Would remove: ";
  std::vector<DryRunEntry> entries;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(head)) continue;
    // The last " (" is taken because a path may contain one itself. The head is 14 characters
    // long, so in "Would remove: (5MB)" the match at 13 lies inside it: there is no path, and the
    // line is skipped.
    const size_t open = line.rfind(" (");
    if (open == std::string::npos || open < head.size()) continue;
    // The 3 stands for the blank and bracket before the details and the closing bracket after
    // them.
    const std::string details = line.substr(open + 2, line.size() - open - 3);
    std::string last;
    for (size_t at = 0; at <= details.size();) {
      size_t comma = details.find(',', at);
      if (comma == std::string::npos) comma = details.size();
      if (comma > at) last = details.substr(at, comma - at);
      at = comma + 1;
    }
    const size_t first = last.find_first_not_of(" \t");
    const size_t final = last.find_last_not_of(" \t");
    last = first == std::string::npos ? "" : last.substr(first, final - first + 1);
    // An entry with an unreadable size is kept with 0 bytes, so it still counts towards the item's
    // names and number of entries.
    entries.push_back({line.substr(head.size(), open - head.size()), parseSize(last)});
  }
  return entries;
}

std::int64_t parseSize(const std::string& text) {
  // "B" must come last, as the other units end in it too: tried first, it would leave "5M" of
  // "5MB", which is no number.
  static const std::vector<std::pair<std::string, double>> units = {
      {"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"KB", 1e3}, {"B", 1}};
  for (const auto& [unit, factor] : units) {
    if (!text.ends_with(unit)) continue;
    std::string number = text.substr(0, text.size() - unit.size());
    std::replace(number.begin(), number.end(), ',', '.');
    // strtod skips leading blanks, so they are refused here. A blank before the unit, as in "12
    // MB", leaves "12 " and fails the test that the whole text was read.
    if (number.empty() || number.front() == ' ' || number.front() == '\t') return 0;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod also accepts words such as "inf" and "nan", which the finite test turns into 0.
    if (end != number.c_str() + number.size() || !std::isfinite(value) || value < 0) return 0;
    const double bytes = value * factor;
    // As a double the largest 64-bit integer rounds up to 2^63, which no longer fits, so the
    // comparison includes equality; converting such a value would be undefined.
    if (bytes >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(bytes);
  }
  return 0;
}

bool isCommand(const std::vector<std::string>& words, const std::string& home) {
  const auto& settings = homebrewSettings();
  if (words.size() == settings.size() + 3 && std::equal(settings.begin(), settings.end(), words.begin())) {
    const std::string& prune = words[settings.size() + 2];
    // "--prune=" has 8 characters, so "--prune=30" leaves "30".
    const std::string days = prune.starts_with("--prune=") ? prune.substr(8) : "";
    // The test for an empty text is needed because all_of is true for no characters. Up to six
    // digits are accepted, so "--prune=999999" passes and "--prune=all" does not.
    return isToolPath(words[settings.size()], "brew", home) && words[settings.size() + 1] == "cleanup" &&
           !days.empty() && days.size() <= 6 &&
           std::all_of(days.begin(), days.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  if (words.size() != 3) return false;
  return (isToolPath(words[0], "go", home) && words[1] == "clean" && words[2] == "-modcache") ||
         (isToolPath(words[0], "pnpm", home) && words[1] == "store" && words[2] == "prune");
}

}  // namespace ostrel::ToolCleanup
