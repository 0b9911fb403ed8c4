// A home program's own folder: taken whole only when nothing but that program can be in it.
#include "Platform/Applications/ProgramFolder.h"

#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Files/GuardedPlaces.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Files/WorkTree.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::ProgramFolder {
namespace {

namespace fs = std::filesystem;

// Words of a name that tell a version's platform or release channel rather than which program it
// is ("Godot_v4.2.1-stable_linux.x86_64").
constexpr std::array<std::string_view, 16> platformWords = {
    "linux", "linux64", "linux32", "x64", "x86", "64", "32", "amd64", "arm64", "aarch64", "i386", "i686", "armhf",
    "stable", "release", "latest"};
// Names of the folders a program's layout puts its programs in.
constexpr std::array<std::string_view, 5> programFolderNames = {"bin", "bin32", "bin64", "binaries", "binary"};
// Words of a folder's or program's name that tell its packaging ("zed.app", "tool.sh").
constexpr std::array<std::string_view, 8> packagingWords = {"app", "appimage", "portable", "bin",
                                                            "sh",  "py",       "run",      "exe"};
// The folders a game launcher keeps in its game tree for every game: Heroic's Windows prefixes.
constexpr std::array<std::string_view, 1> launcherFolderNames = {"Prefixes"};
// The entries of ~/.local that many programs share.
constexpr std::array<std::string_view, 14> localSharedNames = {
    "bin", "lib", "lib32", "lib64", "libexec", "include", "share", "state", "opt", "etc", "man", "src", "var", "pipx"};

// Cuts a name into lower-case runs of letters and digits, then drops the runs that tell a version,
// platform or packaging. "Godot_v4.2.1-stable_linux.x86_64" gives godot, v4, 2, 1, stable, linux,
// x86 and 64, of which "godot" stays. A name made of such words alone, like "linux64", gives an
// empty list, which callers have to expect.
std::vector<std::string> words(std::string_view name) {
  std::vector<std::string> found;
  std::string word;
  const auto end = [&] {
    if (!word.empty()) found.push_back(std::move(word));
    // A moved-from string holds an unspecified value, so it is emptied before the next word is
    // gathered.
    word.clear();
  };
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') {
      word.push_back(static_cast<char>(byte - 'A' + 'a'));
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte >= 0x80) {
      // Bytes from 0x80 up belong to UTF-8 characters and stay as written, so a non-Latin name
      // still yields words. Letters outside ASCII keep their case and compare by it.
      word.push_back(c);
    } else {
      end();
    }
  }
  // The last word has no separator after it to close it.
  end();
  const auto noise = [](const std::string& w) {
    return versionOrPlatformWord(w) || std::find(packagingWords.begin(), packagingWords.end(), w) != packagingWords.end();
  };
  std::erase_if(found, noise);
  return found;
}

// Joining without a separator lets differently divided names compare equal: "zeta-editor" and
// "Zeta Editor" both become "zetaeditor".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

using PathText::executableFile;
using PathText::reached;
using PathText::regularFile;

}  // namespace

// Expects a lower-case word. "4" and "v4" count as versions, while "v" alone and "4b" do not.
bool versionOrPlatformWord(std::string_view w) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(w) || (w.size() > 1 && w[0] == 'v' && digits(w.substr(1))) || platformWord(w);
}

bool platformWord(std::string_view w) {
  return std::find(platformWords.begin(), platformWords.end(), w) != platformWords.end();
}

// `placed` compares a folder's direct parent with these, so an application folder lies exactly one
// level below one of them. As ~/.local is itself in the list, `localShared` has to rule out its
// common entries.
std::vector<fs::path> installFolders(const fs::path& home) {
  return {home / ".local/opt", home / "opt", home / "Applications", SystemPaths::base(SystemPaths::Base::data, home),
          home / ".local"};
}

// Without this test a program at ~/.local/lib/zeta would make the whole of ~/.local/lib its
// folder.
bool localShared(std::string_view name) {
  return std::find(localSharedNames.begin(), localSharedNames.end(), name) != localSharedNames.end();
}

// Each direct child of one of these trees is taken for one application's folder, whatever its
// name; see `placed` and `inToolTree`.
std::vector<fs::path> toolTrees(const fs::path& home) {
  std::vector<fs::path> trees = {toolboxApps(home)};
  for (fs::path& tree : pipxTrees(home)) trees.push_back(std::move(tree));
  trees.push_back(uvToolTree(home));
  trees.push_back(home / ".itch/apps");
  trees.push_back(SystemPaths::base(SystemPaths::Base::config, home) / "itch/apps");
  return trees;
}

std::vector<fs::path> gameTrees(const fs::path& home) {
  return {home / "Games/Heroic", home / "Games", home / "GOG Games"};
}

std::vector<fs::path> pipxTrees(const fs::path& home) {
  return {home / ".local/pipx/venvs", SystemPaths::base(SystemPaths::Base::data, home) / "pipx/venvs"};
}

fs::path uvToolTree(const fs::path& home) {
  return SystemPaths::base(SystemPaths::Base::data, home) / "uv/tools";
}

fs::path toolboxApps(const fs::path& home) {
  return SystemPaths::base(SystemPaths::Base::data, home) / "JetBrains/Toolbox/apps";
}

// Searches `ide` and up to two levels of folders below it, level by level, and stops at the first
// level where a product-info.json gives a name. Several names on that level are returned together,
// sorted and without duplicates; the result is empty when no level gives one.
std::vector<std::string> jetBrainsDataNames(const fs::path& ide, const UserFiles& files) {
  // An IDE's product-info.json is a few kilobytes.
  constexpr std::size_t productInfoLimit = 1 << 20;
  const auto dataName = [&](const fs::path& folder) -> std::optional<std::string> {
    const auto text = files.read((folder / "product-info.json").native(), productInfoLimit);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed JSON becomes a discarded value, which is no object and
    // so fails the next test.
    const nlohmann::json info = nlohmann::json::parse(*text, nullptr, false);
    if (!info.is_object() || !info.contains("dataDirectoryName") || !info["dataDirectoryName"].is_string())
      return std::nullopt;
    std::string name = info["dataDirectoryName"].get<std::string>();
    // A refused name counts as none, so the search goes on into the folder's subfolders.
    if (!PathText::oneName(name)) return std::nullopt;
    return name;
  };
  std::vector<fs::path> level = {ide};
  for (int depth = 0; depth <= 2 && !level.empty(); ++depth) {
    std::vector<std::string> found;
    std::vector<fs::path> below;
    for (const fs::path& folder : level) {
      if (auto name = dataName(folder)) {
        found.push_back(std::move(*name));
        continue;
      }
      // The deepest level is only asked for its own file; listing it would gather a level that is
      // not visited.
      if (depth == 2) continue;
      // The folders the listing names as such: a link to one is not followed.
      const auto entries = files.entries(folder.native());
      for (const UserFiles::Entry& entry : entries.value_or(std::vector<UserFiles::Entry>{})) {
        if (entry.isFolder) below.push_back(folder / entry.name);
      }
    }
    if (!found.empty()) {
      std::sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end()), found.end());
      return found;
    }
    level = std::move(below);
  }
  return {};
}

// Compares names by their joined words. A folder matches when it equals the name ("Zeta-1.2" and
// "zeta"), starts with it as a whole word ("zeta-desktop"), or ends with it ("acme-zeta").
bool namedAfter(std::string_view folder, const std::vector<std::string>& names) {
  const std::vector<std::string> folderWords = words(folder);
  // Guards the call of front() below, which needs at least one word.
  if (folderWords.empty()) return false;
  const std::string whole = joined(folderWords);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    const std::string key = joined(words(name));
    // Very short names would match by chance. Three bytes are enough for an equal name or first
    // word, but the looser match at the end needs four: "vim" does not match "gvim".
    if (key.size() < 3) return false;
    return whole == key || folderWords.front() == key || (key.size() >= 4 && whole.ends_with(key));
  });
}

Finder::Finder(const fs::path& home, std::set<fs::path> programs)
    : Finder(home, std::move(programs), std::make_shared<const UserFiles>(UserFiles::ofRun(home.native()))) {}

// The Finder only borrows the caller's gate: an owner that owns nothing.
Finder::Finder(const fs::path& home, std::set<fs::path> programs, const UserFiles& files)
    : Finder(home, std::move(programs), std::shared_ptr<const UserFiles>(std::shared_ptr<void>(), &files)) {}

// Members are initialised in the order the class declares them, so `files_` has to be declared
// before `shared_` and `realLocal_`, which read through it. When the gate is borrowed, the
// caller's UserFiles must outlive the Finder.
Finder::Finder(const fs::path& home, std::set<fs::path> programs, std::shared_ptr<const UserFiles> files)
    : files_(std::move(files)),
      home_(home),
      programs_(std::move(programs)),
      shared_(SharedPlaces::folders(home, files_)),
      mounts_(MountTable::current()),
      local_((home / ".local").lexically_normal()),
      realLocal_(reached(home / ".local", *files_)) {
  const auto resolved = [&](const fs::path& path) { return reached(path, *files_); };
  // Places are kept both as written and with links resolved, because later tests compare path
  // text: a program found with links resolved would not match a home reached through a link.
  for (const fs::path& place : installFolders(home)) {
    installFolders_.push_back(place.lexically_normal());
    installFolders_.push_back(resolved(place));
  }
  for (const fs::path& tree : toolTrees(home)) {
    toolTrees_.push_back(tree.lexically_normal());
    toolTrees_.push_back(resolved(tree));
  }
  for (const fs::path& tree : gameTrees(home)) {
    gameTrees_.push_back(tree.lexically_normal());
    gameTrees_.push_back(resolved(tree));
  }
  // An application's folder may lie inside one of these places, but may not be one or hold one.
  for (const std::string_view place : GuardedPlaces::structural) notHeld_.push_back(resolved(home / place));
  for (const std::string_view place : GuardedPlaces::conventional) notHeld_.push_back(resolved(home / place));
  for (const auto kind : GuardedPlaces::otherUserFolders) notHeld_.push_back(resolved(SystemPaths::userFolder(kind, home)));
  // These are stricter: a folder lying inside one of them is refused as well.
  for (const std::string_view place : GuardedPlaces::sealed) notNear_.push_back(resolved(home / place));
  for (const std::string_view place : GuardedPlaces::personal) notNear_.push_back(resolved(home / place));
  for (const auto kind : GuardedPlaces::personalUserFolders)
    notNear_.push_back(resolved(SystemPaths::userFolder(kind, home)));
}

// Whether the folder is, holds or lies in a place the deletion guard keeps, or is or holds a user
// folder.
bool Finder::kept(const fs::path& folder) const {
  const auto isOrHolds = [&](const fs::path& place) { return folder == place || PathText::inside(place, folder); };
  return std::any_of(notHeld_.begin(), notHeld_.end(), isOrHolds) ||
         std::any_of(notNear_.begin(), notNear_.end(),
                     [&](const fs::path& place) { return isOrHolds(place) || PathText::inside(folder, place); });
}

// Whether the folder holds a program other than `programs` (the programs inside a folder sort
// right after it).
bool Finder::holdsAnother(const fs::path& folder, const std::vector<fs::path>& programs) const {
  // Paths are ordered component by component, so "zeta/bin/a" sorts before "zeta-2" and the
  // programs inside a folder form one unbroken run. Ordered as plain strings, "zeta-2" would come
  // between "zeta" and "zeta/bin/a" and end the loop too early.
  for (auto it = programs_.upper_bound(folder); it != programs_.end() && PathText::inside(*it, folder); ++it) {
    if (std::find(programs.begin(), programs.end(), *it) == programs.end()) return true;
  }
  return false;
}

// Tells a folder that only belongs to a program's layout from one that may be the application's
// own. "x86_64" splits into x86 and 64 and passes, "linux-zeta" fails at "zeta", and a name
// without any word fails too.
bool layoutFolder(std::string_view name) {
  std::string lower;
  for (const char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (std::find(programFolderNames.begin(), programFolderNames.end(), lower) != programFolderNames.end()) return true;
  // Every word a platform's ("x86_64", "linux-x64").
  bool any = false;
  std::string word;
  // Runs one step past the end, where a made-up "-" closes the last word.
  for (std::size_t at = 0; at <= lower.size(); ++at) {
    const char c = at < lower.size() ? lower[at] : '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
      continue;
    }
    if (word.empty()) continue;
    if (!platformWord(word)) return false;
    any = true;
    word.clear();
  }
  return any;
}

bool Finder::inToolTree(const fs::path& folder) const {
  return std::any_of(toolTrees_.begin(), toolTrees_.end(),
                     [&](const fs::path& tree) { return folder.parent_path() == tree; });
}

// Finds the folder by position alone; whether the program may claim it is for `owns` to decide.
// Tool trees are tried first, then game trees, then the install folders, and the first tree that
// holds the program settles the answer, even when that is none.
std::optional<fs::path> Finder::placed(const fs::path& program) const {
  for (const fs::path& tree : toolTrees_) {
    if (!PathText::inside(program, tree)) continue;
    // The tool's tree holds one folder per application: the one the program lies in.
    const fs::path folder = tree / *program.lexically_relative(tree).begin();
    // A program lying directly in the tree is itself the first component below it and has no
    // folder of its own.
    if (folder == program) return std::nullopt;
    return folder;
  }
  // Each game in a folder of its own, whatever its layout inside. Heroic's tree lies in ~/Games:
  // the deeper tree comes first.
  for (const fs::path& tree : gameTrees_) {
    if (!PathText::inside(program, tree)) continue;
    const fs::path folder = tree / *program.lexically_relative(tree).begin();
    // Such a folder serves many games. For ~/Games/Heroic/Prefixes/Zeta/zeta.exe the first
    // component below Heroic's tree is "Prefixes", so the answer is none.
    const bool launchers = std::find(gameTrees_.begin(), gameTrees_.end(), folder) != gameTrees_.end() ||
                           std::find(launcherFolderNames.begin(), launcherFolderNames.end(),
                                     folder.filename().string()) != launcherFolderNames.end();
    if (folder == program || launchers) return std::nullopt;
    return folder;
  }
  // For ~/opt/zeta/bin/x64/zeta the candidate climbs from "x64" over "bin" to ~/opt/zeta, whose
  // parent ~/opt is an install folder. For ~/opt/acme/zeta/zeta it stays at ~/opt/acme/zeta, whose
  // parent is none, so nothing is found.
  fs::path candidate = program.parent_path();
  // Up the folders of the program's layout, a few at most ("bin/x64", "Binaries/Linux").
  for (int level = 0; level < 3 && layoutFolder(candidate.filename().string()); ++level) candidate = candidate.parent_path();
  const fs::path parent = candidate.parent_path();
  const bool placedThere = std::find(installFolders_.begin(), installFolders_.end(), parent) != installFolders_.end();
  const bool local = parent == local_ || parent == realLocal_;
  if (!placedThere || (local && localShared(candidate.filename().string()))) return std::nullopt;
  return candidate;
}

// Climbs from the program's folder, nearest first, for at most `tarballDepth` folders within the
// home, to one with a desktop entry whose Exec has "%k", the field code for the entry's own
// location. An entry without it is passed over.
std::optional<fs::path> Finder::unpacked(const fs::path& program) const {
  fs::path folder = program.parent_path();
  for (int level = 0; level < tarballDepth && PathText::inside(folder, home_); ++level, folder = folder.parent_path()) {
    for (const std::string& name : files_->names(folder.native()).value_or(std::vector<std::string>{})) {
      const fs::path file = folder / name;
      if (file.extension() != ".desktop" || !regularFile(file, *files_)) continue;
      const auto entry = DesktopEntry::read(file, "");
      if (entry && entry->exec && entry->exec->find("%k") != std::string::npos) return folder;
    }
  }
  return std::nullopt;
}

// Every condition must hold before the folder counts as these programs' own; one failure refuses
// it. `programs` should name all the application's programs, as `holdsAnother` takes the Finder's
// other programs in the folder for foreign ones.
bool Finder::owns(const fs::path& folder, const std::vector<fs::path>& programs, const std::vector<std::string>& names) const {
  const auto executable = [&](const fs::path& program) { return executableFile(program, *files_); };
  // An empty list needs its own test, since all_of is true for it.
  if (programs.empty() || !std::all_of(programs.begin(), programs.end(), executable)) return false;
  // In a tool's tree the position already shows that the folder is one application's, so its name
  // need not match.
  if (!inToolTree(folder) && !namedAfter(folder.filename().string(), names)) return false;
  if (!PathText::inside(folder, home_)) return false;
  return !WorkTree::holds(folder, home_) && !SharedPlaces::is(folder, shared_) && !kept(folder) &&
         !SharedPlaces::holdsMount(folder, mounts_, *files_) && !holdsAnother(folder, programs) &&
         !WorkTree::within(folder);
}

// Asks for this program alone: a second program of the Finder's set in the same folder makes the
// answer none. For an application with several programs, call `placed` and then `owns` with all of
// them.
std::optional<fs::path> Finder::own(const fs::path& program, const std::vector<std::string>& names) const {
  const auto folder = placed(program);
  if (!folder || !owns(*folder, {program}, names)) return std::nullopt;
  return folder;
}

std::optional<fs::path> own(const fs::path& program, const std::vector<std::string>& names, const fs::path& home,
                            const std::set<fs::path>& otherPrograms) {
  // Builds a Finder for this one question, resolving every place and reading the mounts again; for
  // many programs, keep one Finder. `otherPrograms` may contain `program` itself, which does not
  // count as another.
  return Finder(home, otherPrograms).own(program, names);
}

}  // namespace ostrel::ProgramFolder
