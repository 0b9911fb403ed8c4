// A Windows program's desktop entry, as Wine writes it: which prefix it runs in and the program's
// own folder there.
#include "Platform/Applications/WineEntry.h"

#include "Platform/Applications/ExecLine.h"
#include "Platform/Files/PathText.h"

#include <algorithm>
#include <vector>

namespace ostrel::WineEntry {
namespace {

namespace fs = std::filesystem;

// `isWine` compares a whole file name with these, case included, so "wineserver" passes the quick
// search for "wine" in `start` and is still refused here.
constexpr std::array<std::string_view, 7> wineNames = {"wine",         "wine64",        "wine-stable", "wine-development",
                                                       "wine-staging", "wine64-stable", "wine64-development"};

// Folds only A to Z, whatever the locale; bytes of accented letters must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because `std::equal` reads as many characters of `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// "NAME=value".
std::optional<std::pair<std::string, std::string>> assignment(const std::string& word) {
  // The first "=" splits the word, so "A=b=c" gives "A" and "b=c".
  const std::size_t equals = word.find('=');
  if (equals == 0 || equals == std::string::npos) return std::nullopt;
  for (const char c : word.substr(0, equals)) {
    // The dashes of an env option such as "--chdir=/x" fail here, which ends the run of
    // assignments in `start`.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  }
  return std::pair{word.substr(0, equals), word.substr(equals + 1)};
}

// The path below the prefix's drive C a path names: "<prefix>/drive_c/…", "<prefix>/dosdevices/c:/…"
// or a Windows path "C:\…" ("c:/…"); none for any other.
std::optional<fs::path> onDriveC(const std::string& written, const fs::path& prefix) {
  // A Windows path is taken to lie in the entry's own prefix, so `prefix` plays no part here.
  // "D:\x" falls through and is refused below as not absolute.
  if (written.size() >= 3 && (written[0] == 'C' || written[0] == 'c') && written[1] == ':' &&
      (written[2] == '\\' || written[2] == '/')) {
    // "C:\Program Files\X\x.exe" becomes "Program Files/X/x.exe".
    std::string below = written.substr(3);
    std::replace(below.begin(), below.end(), '\\', '/');
    return fs::path(below).lexically_normal();
  }
  // Steps of ".." are resolved in the text before comparing, so "<prefix>/drive_c/../x" does not
  // count as lying on drive C.
  const fs::path path = fs::path(written).lexically_normal();
  if (!path.is_absolute()) return std::nullopt;
  const fs::path relative = path.lexically_relative(prefix);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  auto part = relative.begin();
  fs::path rest;
  if (*part == "drive_c") {
    ++part;
  } else if (*part == "dosdevices" && std::next(part) != relative.end() && sameIgnoringCase(std::next(part)->string(), "c:")) {
    std::advance(part, 2);
  } else {
    return std::nullopt;
  }
  // Naming the drive itself leaves `rest` empty, which `ownFolder` answers with none.
  for (; part != relative.end(); ++part) rest /= *part;
  return rest;
}

// "users/<user>/AppData/Local/Programs/<folder>" of a path below drive C, where an installer puts
// a program installed for one user, as the prefix writes the names Wine makes; none for any other.
std::optional<fs::path> ownUserFolder(const fs::path& belowDriveC) {
  constexpr std::array<std::string_view, 6> layout = {"users", "", "AppData", "Local", "Programs", ""};
  fs::path own;
  auto part = belowDriveC.begin();
  for (const std::string_view expected : layout) {
    // A path that ends before the program's folder names no program; names deeper than that folder
    // are dropped.
    if (part == belowDriveC.end()) return std::nullopt;
    const std::string name = part->string();
    if (expected.empty() ? !PathText::oneName(name) : !sameIgnoringCase(name, expected)) return std::nullopt;
    // Fixed names take the layout's spelling, "appdata/local" becoming "AppData/Local", so
    // `programFolders` can compare folders as plain paths. The user's and the program's names stay
    // as written.
    own /= expected.empty() ? name : std::string(expected);
    ++part;
  }
  return own;
}

// "Program Files/<folder>" (or "Program Files (x86)/<folder>") of a path below drive C, as the
// prefix writes the two names, or a program's folder of one user's (`ownUserFolder`); none for any
// other or a shared one.
std::optional<fs::path> ownFolder(const fs::path& belowDriveC) {
  auto part = belowDriveC.begin();
  if (part == belowDriveC.end()) return std::nullopt;
  if (auto own = ownUserFolder(belowDriveC)) return own;
  const std::string top = part->string();
  const bool programs = sameIgnoringCase(top, "Program Files") || sameIgnoringCase(top, "Program Files (x86)");
  // `part` moves to the second name only when the first is a Program Files folder; that folder
  // alone gives none.
  if (!programs || ++part == belowDriveC.end()) return std::nullopt;
  const std::string name = part->string();
  if (!PathText::oneName(name) ||
      std::any_of(sharedProgramFolders.begin(), sharedProgramFolders.end(),
                  [&](std::string_view shared) { return sameIgnoringCase(name, shared); }))
    return std::nullopt;
  // "program files (x86)/Steam/steam.exe" gives "Program Files (x86)/Steam".
  const std::string written = sameIgnoringCase(top, "Program Files") ? "Program Files" : "Program Files (x86)";
  return fs::path(written) / name;
}

}  // namespace

bool isWine(std::string_view fileName) {
  return std::find(wineNames.begin(), wineNames.end(), fileName) != wineNames.end();
}

std::optional<Start> start(const DesktopEntry& entry, const fs::path& home) {
  // Most entries start no Wine: they are passed over without being parsed.
  if (!entry.exec || entry.exec->find("wine") == std::string::npos) return std::nullopt;
  const auto words = ExecLine::words(*entry.exec);
  if (!words || words->empty()) return std::nullopt;
  std::size_t at = 0;
  std::optional<std::string> prefix;
  if (ExecLine::isEnv(words->front())) {
    // Stops at the first word that is no assignment, which must then be Wine.
    for (at = 1; at < words->size(); ++at) {
      const auto set = assignment((*words)[at]);
      if (!set) break;
      // A repeated WINEPREFIX replaces the earlier value, as it does for env; other variables are
      // read past and dropped.
      if (set->first == "WINEPREFIX") prefix = set->second;
    }
  }
  // The bounds check comes first: an env line of assignments alone leaves `at` past the last word.
  // Wine may be named by a full path, since only the file name is compared.
  if (at >= words->size() || !isWine(fs::path((*words)[at]).filename().string())) return std::nullopt;
  Start found;
  found.wine = (*words)[at];
  if (prefix) {
    const fs::path named(*prefix);
    // A relative or empty WINEPREFIX gives none instead of falling back to "~/.wine", which would
    // be another prefix.
    if (!named.is_absolute()) return std::nullopt;
    found.prefix = named.lexically_normal();
    // "/home/me/.wine/" and "/home/me/.wine" are one prefix.
    if (!found.prefix.has_filename() && found.prefix.has_parent_path() && found.prefix != found.prefix.root_path())
      found.prefix = found.prefix.parent_path();
  } else {
    found.prefix = home / ".wine";
  }
  // Wine's own options and subcommands stay among the arguments; the folder searches pick out the
  // words ending in ".exe".
  found.arguments.assign(words->begin() + static_cast<std::ptrdiff_t>(at) + 1, words->end());
  return found;
}

std::optional<fs::path> programFolder(const Start& start, const DesktopEntry& entry) {
  const fs::path driveC = start.prefix / "drive_c";
  if (entry.workingFolder) {
    if (const auto below = onDriveC(*entry.workingFolder, start.prefix)) {
      // The result is rebuilt below "drive_c", so a Path through "dosdevices/c:" and a "C:\"
      // argument give the same folder. A Path outside a program's own folder falls through to the
      // arguments.
      if (const auto own = ownFolder(*below)) return driveC / *own;
    }
  }
  for (const std::string& argument : start.arguments) {
    const std::string_view word = argument;
    // Five characters leave at least one before ".exe", and the check keeps the subtraction from
    // wrapping on short words.
    if (word.size() < 5 || !sameIgnoringCase(word.substr(word.size() - 4), ".exe")) continue;
    if (const auto below = onDriveC(argument, start.prefix)) {
      if (const auto own = ownFolder(*below)) return driveC / *own;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> startFolder(const Start& start, const DesktopEntry& entry) {
  const fs::path driveC = start.prefix / "drive_c";
  if (entry.workingFolder) {
    if (const auto below = onDriveC(*entry.workingFolder, start.prefix); below && ownFolder(*below)) {
      // "…/Photoshop CS6/" and "…/Photoshop CS6" are one folder.
      fs::path folder = driveC / *below;
      if (!folder.has_filename()) folder = folder.parent_path();
      return folder;
    }
  }
  for (const std::string& argument : start.arguments) {
    const std::string_view word = argument;
    if (word.size() < 5 || !sameIgnoringCase(word.substr(word.size() - 4), ".exe")) continue;
    if (const auto below = onDriveC(argument, start.prefix); below && ownFolder(*below)) {
      // The program lies in the folder of the program's own (two names at least below drive C).
      if (const fs::path folder = below->parent_path(); ownFolder(folder)) return driveC / folder;
    }
  }
  return std::nullopt;
}

// Compares every pair of entries once their folders are known. The entry pointers must not be
// null; results keep the order and number of `entries`.
std::vector<std::optional<fs::path>> programFolders(const std::vector<std::pair<Start, const DesktopEntry*>>& entries) {
  std::vector<std::optional<fs::path>> tops;
  std::vector<std::optional<fs::path>> starts;
  for (const auto& [start, entry] : entries) {
    tops.push_back(programFolder(start, *entry));
    // Pushes a value even when there is no folder, so that one index serves `tops`, `starts` and
    // `entries`.
    starts.push_back(tops.back() ? startFolder(start, *entry) : std::nullopt);
  }
  std::vector<std::optional<fs::path>> folders(entries.size());
  for (std::size_t at = 0; at < entries.size(); ++at) {
    if (!tops[at]) continue;
    const fs::path& top = *tops[at];
    // An entry with no known start folder counts as starting in the top folder itself.
    const fs::path own = starts[at].value_or(top);
    bool others = false;
    bool holdsOthers = false;
    for (std::size_t other = 0; other < entries.size(); ++other) {
      if (other == at || tops[other] != top) continue;
      const fs::path theirs = starts[other].value_or(top);
      // Entries that start in the same folder, such as a program and its uninstaller, do not make
      // the top folder shared.
      if (theirs == own) continue;
      others = true;
      const fs::path relative = theirs.lexically_relative(own);
      // From "Adobe/Photoshop", "Adobe/Bridge" is "../Bridge" and lies outside; from "Steam",
      // "Steam/steamapps/common/Game" is "steamapps/common/Game" and lies within.
      holdsOthers = holdsOthers || (!relative.empty() && *relative.begin() != ".." && relative != ".");
    }
    if (!others) {
      // With no other start folder the whole top is given, even when the program starts deeper, in
      // "X/bin".
      folders[at] = top;
    } else if (!holdsOthers && own != top) {
      // Two Adobe programs each get their own folder here, while Steam, whose folder holds a
      // game's, keeps none.
      folders[at] = own;
    }
  }
  return folders;
}

}  // namespace ostrel::WineEntry
