#include "CleanKit/Scanners/UsersWork.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Scanners/FileURL.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/WorkTree.h"
#include "Platform/Text/JsonText.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::UsersWork {
namespace {

constexpr std::array<std::string_view, 15> syncMarks = {
    ".stfolder",         ".stignore",          ".stversions",    ".csync_journal.db", ".nextcloudsync.log",
    ".owncloudsync.log", ".dropbox",           ".dropbox.cache", ".debris",           ".megaignore",
    ".insync-trash",     "seafile-ignore.txt", ".seafile-data",  ".pcloud",           ".unison"};
// The Nextcloud and ownCloud clients name their journal after the account and folder.
constexpr std::array<const char*, 2> syncJournals = {".sync_*.db", "._sync_*.db"};

// What a notes program keeps at the top of a vault or notebook, by whether it is a folder.
constexpr std::array<std::string_view, 3> notesFolders = {".obsidian", ".logseq", ".foam"};
constexpr std::array<std::string_view, 3> notesFiles = {"notebook.zim", "tiddlywiki.info", "dendron.yml"};

// Below such a folder everything is a package's.
constexpr std::array<std::string_view, 4> packageFolders = {"node_modules", "site-packages", "dist-packages",
                                                            "bower_components"};

// The folders an environment's tools fill (a Unix prefix, its Windows spelling, conda's own).
constexpr std::array<std::string_view, 30> environmentFolders = {
    "bin",      "lib",        "lib64",        "include",   "share",       "etc",   "man",
    "doc",      "conda-meta", "libexec",      "sbin",      "ssl",         "var",   "compiler_compat",
    "Library",  "Lib",        "Include",      "Scripts",   "DLLs",        "Tools", "mkspecs",
    "plugins",  "qml",        "translations", "resources", "phrasebooks", "pkgs",  "envs",
    "condabin", "shell"};

// Folders named for what a user made. The first ones, the path itself or directly in it, by their
// name alone; "output" only with something made in it.
constexpr std::array<std::string_view, 7> madeNames = {"export",     "exports",     "exported",   "renders",
                                                       "recordings", "screenshots", "screencasts"};
constexpr std::array<std::string_view, 4> madePrefixes = {"export-", "exports-", "export_", "exports_"};
constexpr std::array<std::string_view, 2> outputNames = {"output", "outputs"};

// Kinds of files a user makes by their extension (after the last dot, letter case ignored).
constexpr std::array<std::string_view, 37> documentExtensions = {
    "pdf", "doc",  "docx",  "docm",    "dot",   "dotx", "odt",  "ott",  "fodt", "rtf",  "xls", "xlsx", "xlsm",
    "xlt", "xltx", "ods",   "ots",     "fods",  "ppt",  "pptx", "pptm", "pps",  "ppsx", "odp", "otp",  "fodp",
    "odg", "otg",  "pages", "numbers", "ipynb", "tex",  "bib",  "ltx",  "lyx",  "djvu", "xps"};
constexpr std::array<std::string_view, 17> secretExtensions = {
    "kdbx", "kdb", "psafe3", "1pif", "1pux", "enpassdb", "bcup", "gpg",     "pgp",
    "asc",  "age", "ppk",    "p12",  "pfx",  "key",      "jks",  "keystore"};
// SSH's private keys, pass's store, KeePass's settings (the recent databases and their key files).
constexpr std::array<std::string_view, 11> secretNames = {
    "id_rsa",  "id_dsa",        "id_ecdsa",     "id_ed25519",         "id_ecdsa_sk", "id_ed25519_sk",
    ".gpg-id", "keepassxc.ini", "keepassx.ini", "keepass.config.xml", "keepass.ini"};
// Password managers' databases kept as folders.
constexpr std::array<std::string_view, 2> secretFolderExtensions = {"opvault", "agilekeychain"};
// What else a user makes and exports: pictures, sound, video, tables and text.
constexpr std::array<std::string_view, 37> madeExtensions = {
    "png", "jpg",  "jpeg", "gif", "webp", "tif",   "tiff", "bmp", "heic", "heif", "avif", "svg", "exr",
    "hdr", "psd",  "xcf",  "kra", "ora",  "blend", "mkv",  "mp4", "mov",  "webm", "avi",  "m4v", "ogv",
    "wav", "flac", "mp3",  "ogg", "opus", "m4a",   "aac",  "csv", "tsv",  "txt",  "html"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return asciiLowercase(name.substr(dot + 1));
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name a program gave from a digest or a UUID ("3f2a9b1c0d4e5f60….tex"): at least 16
// hexadecimal digits before the first dot, with nothing but dashes between them, and a letter
// among them. Decimal digits alone are a date and time ("20261001123045678.pdf", as scanners and
// phones name what they make), which a digest almost never is.
bool namedByDigest(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  const auto digits = std::count_if(stem.begin(), stem.end(), isHex);
  const bool letter = std::any_of(stem.begin(), stem.end(), [](char c) { return isHex(c) && !(c >= '0' && c <= '9'); });
  return digits >= 16 && letter &&
         std::all_of(stem.begin(), stem.end(), [](char c) { return isHex(c) || c == '-'; });
}

// The kind of work a regular file (or, for a password manager's vault, a folder) shows by its name:
// documents or secrets; none for anything else, or a name a program gave from a digest.
std::optional<Kind> kindOfFile(std::string_view name, bool folder, bool inPasswordManager) {
  if (namedByDigest(name)) return std::nullopt;
  const std::string extension = extensionOf(name);
  if (folder) {
    return among(secretFolderExtensions, extension) ? std::optional(Kind::secrets) : std::nullopt;
  }
  const std::string lower = asciiLowercase(name);
  if (among(secretNames, lower) || among(secretExtensions, extension)) return Kind::secrets;
  // A private key written as PEM ("privkey.pem", "server-key.pem"); certificates are no secret.
  if (extension == "pem" && lower.find("key") != std::string::npos) return Kind::secrets;
  // Bitwarden keeps its vault, encrypted, in "data.json" of its own folder.
  if (inPasswordManager && lower == "data.json") return Kind::secrets;
  if (among(documentExtensions, extension)) return Kind::documents;
  return std::nullopt;
}

bool madeByItsName(std::string_view name) {
  const std::string lower = asciiLowercase(name);
  return among(madeNames, lower) ||
         std::any_of(madePrefixes.begin(), madePrefixes.end(), [&](std::string_view prefix) {
           return lower.size() > prefix.size() && lower.starts_with(prefix);
         });
}

// An unison archive: "ar" or "fp" and a 32-digit hash, in its ".unison" folder.
bool isUnisonArchive(std::string_view name) {
  return name.size() == 34 && (name.starts_with("ar") || name.starts_with("fp")) &&
         std::all_of(name.begin() + 2, name.end(), isHex);
}

bool isEnvironmentsOwnFolder(std::string_view name) {
  // conda's compilers put a sysroot of their target beside the prefix's folders.
  return among(environmentFolders, name) ||
         (name.find("-conda") != std::string_view::npos && name.ends_with("-gnu"));
}

bool isPackageRootEntry(std::string_view name, bool folder) {
  if (name.ends_with(".egg-info")) return true;
  if (folder) return name.ends_with(".dist-info");
  return name == "PKG-INFO" || name == "package.json" || name == ".cargo-ok" || name.ends_with(".gemspec");
}

// What the look keeps of one folder: where it lies (inherited from the folder it was entered
// from) and what its entries showed.
struct LookedFolder : BulkWalk::Watch::Folder {
  std::string path;
  std::uint32_t depth = 0;
  bool inPackage = false;   // below a package's root or in an environment's tools' folders
  bool madeRegion = false;  // at or below a folder named for what a user made
  bool passwordManager = false;
  std::string environment;  // the environment it lies in (the outermost), or empty
  // Its entries.
  std::optional<UsersWork::EnvironmentKind> isEnvironment;
  bool packageRoot = false;
  bool head = false;
  bool objects = false;
  bool refs = false;
  std::optional<std::pair<Kind, std::string>> pending;  // the first file of a user's kind met
  std::vector<std::string> kinds;                       // every such file
  Contents contents;  // what it holds, when tallied
  // Its other regular files when it lies in an environment outside its tools' folders (at most
  // `looseLimit`): the user's.
  std::vector<std::string> loose;
};

// How many other files of a folder that may be an environment are kept for it.
constexpr std::size_t looseLimit = 256;

// What an environment's tools put at its top beside their folders: venv's and uv's settings and
// marks, conda's marks and licence.
bool isEnvironmentsOwnFile(std::string_view name) {
  return name.starts_with('.') || name == "pyvenv.cfg" || name == "CACHEDIR.TAG" || name == "LICENSE.txt";
}

// The one rule, applied to each folder and entry the measuring walk meets.
class WorkLook : public BulkWalk::Watch {
 public:
  WorkLook(std::string top, Environments environments, Layout layout, bool tally)
      : top_(std::move(top)), environments_(environments), layout_(layout), tally_(tally) {}

  std::unique_ptr<Folder> enter(const Folder* parentFolder, std::string_view name,
                                std::uint32_t depth) override {
    const auto* parent = static_cast<const LookedFolder*>(parentFolder);
    auto folder = std::make_unique<LookedFolder>();
    folder->depth = depth;
    if (parent == nullptr) {
      entered_.store(true, std::memory_order_relaxed);
      folder->path = top_;
      const std::string own = PathText::lastComponent(top_);
      // What a program unpacked is its own, whatever the files' kinds.
      folder->inPackage = among(packageFolders, own) || layout_ == Layout::unpacked;
      folder->madeRegion = !folder->inPackage && among(outputNames, asciiLowercase(own));
      folder->passwordManager = asciiLowercase(own).starts_with("bitwarden");
      return folder;
    }
    // An environment kept apart is walked by itself, when it is offered.
    if (parent->isEnvironment && environments_ == Environments::apart) return nullptr;
    folder->path = parent->path + "/" + std::string(name);
    folder->environment = !parent->environment.empty() ? parent->environment
                          : parent->isEnvironment      ? parent->path
                                                       : std::string();
    folder->inPackage = parent->inPackage || parent->packageRoot || among(packageFolders, name) ||
                        (parent->isEnvironment && isEnvironmentsOwnFolder(name));
    const std::string lower = asciiLowercase(name);
    folder->madeRegion =
        !folder->inPackage && (parent->madeRegion || madeByItsName(name) || among(outputNames, lower));
    folder->passwordManager = lower.starts_with("bitwarden");
    return folder;
  }

  bool entry(Folder& watched, int fd, std::string_view name, const struct stat& status) override {
    auto& folder = static_cast<LookedFolder&>(watched);
    const bool isFolder = S_ISDIR(status.st_mode);
    const bool isFile = S_ISREG(status.st_mode);
    if (tally_ && isFile) tallyFile(folder, name, status.st_size);
    // What makes a folder a user's wherever it lies.
    // The clones a program makes in its own folder are its own.
    if (WorkTree::isMark(name) && layout_ != Layout::clones) return found(Kind::workTree, folder, name);
    if (isSyncMark(name)) return found(Kind::syncFolder, folder, name);
    // Resilio Sync keeps its lists of what not to sync and of its streams in the ".sync" folder of
    // each synced folder.
    // Asked in the folder open here, on the entry's own file system.
    const auto holds = [&](const char* relative) {
      struct stat inside {};
      return FS::files().statusAt(fd, relative, inside, AT_SYMLINK_NOFOLLOW,
                                  static_cast<std::uint64_t>(status.st_dev)) == 0;
    };
    if (name == ".sync" && isFolder && (holds(".sync/IgnoreList") || holds(".sync/StreamsList"))) {
      return found(Kind::syncFolder, folder, name);
    }
    if ((isFolder && among(notesFolders, name)) || (isFile && among(notesFiles, name)) ||
        (isFolder && name == "logseq" &&
         holds("logseq/config.edn"))) {
      return found(Kind::notes, folder, name);
    }
    // Named for what a user made, directly in the path.
    if (isFolder && folder.depth == 0 && layout_ != Layout::unpacked && madeByItsName(name))
      return found(Kind::exports, folder, name);
    if (folder.inPackage) return false;

    // A package's mark makes the folders beside it the package's; at the top of the path it is
    // what a user's project holds as well, and hides nothing there.
    if (folder.depth > 0 && isPackageRootEntry(name, isFolder)) folder.packageRoot = true;
    if (isFile && name == "pyvenv.cfg") markEnvironment(folder, EnvironmentKind::python);
    if (isFolder && name == "conda-meta") markEnvironment(folder, EnvironmentKind::conda);
    if (name == "HEAD" && isFile) folder.head = true;
    if (name == "objects" && isFolder) folder.objects = true;
    if (name == "refs" && isFolder) folder.refs = true;
    if (!isFile && !isFolder) return false;
    std::optional<Kind> kind = kindOfFile(name, isFolder, folder.passwordManager);
    if (!kind && isFile && folder.madeRegion && !namedByDigest(name) &&
        among(madeExtensions, extensionOf(name)))
      kind = Kind::exports;
    if (!kind) {
      if (isFile && environments_ == Environments::within && !folder.environment.empty() &&
          folder.loose.size() < looseLimit) {
        folder.loose.emplace_back(name);
      }
      return false;
    }
    if (!folder.pending) folder.pending.emplace(*kind, std::string(name));
    folder.kinds.emplace_back(name);
    return false;
  }

  bool leave(Folder& watched) override {
    auto& folder = static_cast<LookedFolder&>(watched);
    if (tally_) {
      const std::lock_guard lock(lock_);
      contents_.add(folder.contents);
    }
    if (folder.inPackage) return false;
    if (folder.head && folder.objects && folder.refs && layout_ != Layout::clones)
      return found(Kind::repository, folder, "");
    const std::string& environment = folder.isEnvironment ? folder.path : folder.environment;
    if (!environment.empty()) {
      // What a user kept in an environment is the environment's to tell when it is offered; kept
      // apart, the environment's own walk finds it. Every file there its tools did not make is
      // the user's, whatever its kind.
      if (environments_ == Environments::within) {
        const std::lock_guard lock(lock_);
        std::vector<std::string>& own = ownFiles_[environment];
        const bool top = folder.path.size() == environment.size();
        const std::string below = top ? "" : folder.path.substr(environment.size() + 1) + "/";
        for (const std::string& name : folder.kinds) own.push_back(below + name);
        for (const std::string& name : folder.loose) own.push_back(below + name);
        // The environment's own top was read before it was known to be one.
        if (top) {
          std::size_t taken = 0;
          for (const FS::DirectoryEntry& entry : FS::entries(folder.path).value_or(std::vector<FS::DirectoryEntry>{})) {
            if (entry.isDir || isEnvironmentsOwnFile(entry.name) || taken == looseLimit ||
                std::find(folder.kinds.begin(), folder.kinds.end(), entry.name) != folder.kinds.end()) {
              continue;
            }
            struct stat status {};
            if (!FS::statusOf((folder.path + "/" + entry.name), status) || !S_ISREG(status.st_mode)) continue;
            own.push_back(entry.name);
            ++taken;
          }
        }
      }
      return false;
    }
    if (!folder.pending) return false;
    return found(folder.pending->first, folder, folder.pending->second);
  }

  Contents contents() {
    const std::lock_guard lock(lock_);
    return contents_;
  }

  Finding finding() {
    const std::lock_guard lock(lock_);
    Finding result;
    result.looked = entered_.load(std::memory_order_relaxed);
    result.work = work_;
    result.where = where_;
    if (work_) return result;
    for (auto& [path, kind] : environmentsFound_) {
      Environment environment{path, kind, {}};
      if (const auto own = ownFiles_.find(path); own != ownFiles_.end()) {
        environment.ownFiles = std::move(own->second);
        std::sort(environment.ownFiles.begin(), environment.ownFiles.end());
      }
      result.environments.push_back(std::move(environment));
    }
    return result;
  }

 private:
  bool found(Kind kind, const LookedFolder& folder, std::string_view name) {
    const std::lock_guard lock(lock_);
    if (!work_) {
      work_ = kind;
      where_ = name.empty() ? folder.path : folder.path + "/" + std::string(name);
    }
    return true;
  }

  static void tallyFile(LookedFolder& folder, std::string_view name, off_t size) {
    Contents::Tally& kind = folder.contents.kinds[extensionOf(name)];
    ++kind.files;
    kind.bytes += size;
    auto& largest = folder.contents.largest;
    if (largest.size() == Contents::largestKept && largest.back().second >= size) return;
    largest.emplace_back(folder.path + "/" + std::string(name), size);
    Contents::keepLargest(largest);
  }

  void markEnvironment(LookedFolder& folder, EnvironmentKind kind) {
    if (folder.isEnvironment || !folder.environment.empty()) return;
    folder.isEnvironment = kind;
    const std::lock_guard lock(lock_);
    environmentsFound_.emplace(folder.path, kind);
  }

  const std::string top_;
  const Environments environments_;
  const Layout layout_;
  const bool tally_;
  std::atomic<bool> entered_{false};
  std::mutex lock_;  // guards what follows
  std::optional<Kind> work_;
  std::string where_;
  std::map<std::string, EnvironmentKind> environmentsFound_;
  std::map<std::string, std::vector<std::string>> ownFiles_;
  Contents contents_;
};

}  // namespace

void Contents::keepLargest(std::vector<std::pair<std::string, std::int64_t>>& files) {
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (files.size() > largestKept) files.resize(largestKept);
}

void Contents::add(const Contents& other) {
  for (const auto& [kind, tally] : other.kinds) {
    Tally& mine = kinds[kind];
    mine.files += tally.files;
    mine.bytes += tally.bytes;
  }
  largest.insert(largest.end(), other.largest.begin(), other.largest.end());
  keepLargest(largest);
}

bool namedAsUsers(std::string_view name) {
  static constexpr std::array<std::string_view, 30> sourceExtensions = {
      "py", "rs",  "c",    "cc",  "cpp", "cxx",   "h",  "hpp", "go",    "java", "kt",    "swift", "rb", "js",  "mjs",
      "ts", "tsx", "jsx",  "php", "cs",  "scala", "lua", "r",  "jl",    "sql",  "patch", "diff",  "md", "org", "rst"};
  if (name == ".env" || name.starts_with(".env.")) return true;
  if (kindOfFile(name, false, false)) return true;
  return !namedByDigest(name) && among(sourceExtensions, extensionOf(name));
}

std::vector<std::string> namedAsUsersAtTop(const std::vector<std::string>& paths, Top top) {
  const auto users = [&](std::string_view name) {
    if (top == Top::ownFiles) return namedAsUsers(name);
    return name == ".env" || name.starts_with(".env.") || kindOfFile(name, false, false).has_value();
  };
  std::vector<std::string> found;
  for (const std::string& path : paths) {
    struct stat status {};
    if (!FS::statusOf(path, status)) continue;
    const std::string name = PathText::lastComponent(path);
    if (S_ISREG(status.st_mode) && users(name)) found.push_back(name);
    if (!S_ISDIR(status.st_mode)) continue;
    // Below a folder of its own, a file is named as the folder holds it.
    const std::string prefix = paths.size() > 1 ? name + "/" : "";
    for (const FS::DirectoryEntry& entry : FS::entries(path).value_or(std::vector<FS::DirectoryEntry>{})) {
      struct stat own {};
      if (!entry.isDir && users(entry.name) && FS::statusOf((path + "/" + entry.name), own) &&
          S_ISREG(own.st_mode))
        found.push_back(prefix + entry.name);
    }
  }
  return found;
}

void reviewUsersFiles(CleanItem& item, Top top) {
  std::vector<std::string> found = namedAsUsersAtTop(item.paths, top);
  if (found.empty()) return;
  item.safety = Safety::review;
  const std::string kept = ownFilesNote(std::move(found));
  item.note = item.note ? *item.note + tr("; ") + kept : kept;
}

bool isSyncMark(std::string_view name) {
  if (among(syncMarks, name) || isUnisonArchive(name)) return true;
  // Asked of every entry a walk meets: only a name that begins like a journal is copied and matched.
  if (!name.starts_with(".sync_") && !name.starts_with("._sync_")) return false;
  const std::string text(name);
  return std::any_of(syncJournals.begin(), syncJournals.end(),
                     [&](const char* pattern) { return ::fnmatch(pattern, text.c_str(), FNM_PERIOD) == 0; });
}

Measured measure(const std::string& path, Environments environments, const BulkWalk::FileSearch* search,
                 Layout layout, bool tally) {
  Measured measured;
  struct stat status {};
  const std::string name = PathText::lastComponent(path);
  const bool exists = FS::statusOf(path, status);
  if (exists && S_ISDIR(status.st_mode) && layout != Layout::unpacked && madeByItsName(name)) {
    measured.finding.work = Kind::exports;
    measured.finding.where = path;
    return measured;
  }
  WorkLook look(path, environments, layout, tally);
  measured.size = FS::sizeFinding(path, search, search != nullptr ? &measured.found : nullptr, &look);
  measured.finding = look.finding();
  if (tally) measured.contents = look.contents();
  if (exists && !S_ISDIR(status.st_mode) && layout != Layout::unpacked) {
    // Anything but a folder is judged by its own kind.
    measured.finding.looked = true;
    if (tally && S_ISREG(status.st_mode)) {
      Contents::Tally& kind = measured.contents->kinds[extensionOf(name)];
      ++kind.files;
      kind.bytes += status.st_size;
      measured.contents->largest.emplace_back(path, status.st_size);
    }
    if (const auto kind = S_ISREG(status.st_mode) ? kindOfFile(name, false, false) : std::nullopt) {
      measured.finding.work = kind;
      measured.finding.where = path;
    }
  }
  return measured;
}

Finding in(const std::string& folder, Environments environments) {
  return measure(folder, environments).finding;
}

std::vector<std::string> ownScripts(const std::string& environment) {
  std::set<std::string> scripts;
  for (const FS::DirectoryEntry& entry :
       FS::entries(environment + "/bin").value_or(std::vector<FS::DirectoryEntry>{})) {
    if (entry.isDir || !entry.name.ends_with(".py") || entry.name == "activate_this.py") continue;
    struct stat status {};
    const std::string path = environment + "/bin/" + entry.name;
    if (FS::statusOf(path, status) && S_ISREG(status.st_mode)) scripts.insert(entry.name);
  }
  if (scripts.empty()) return {};
  // A package lists the scripts it installed in its RECORD, relative to site-packages.
  constexpr std::string_view fromPackages = "../../../bin/";
  constexpr std::size_t recordLimit = 64 << 20;
  constexpr std::size_t longestLine = 64 << 10;
  for (const std::string& python : FS::entryNames(environment + "/lib")) {
    if (!python.starts_with("python")) continue;
    const std::string packages = environment + "/lib/" + python + "/site-packages";
    for (const std::string& info : FS::entryNames(packages)) {
      if (!info.ends_with(".dist-info")) continue;
      SmallFile::lines(packages + "/" + info + "/RECORD", recordLimit, longestLine,
                       [&](std::string_view line) {
                         if (!line.starts_with(fromPackages)) return true;
                         const std::string_view rest = line.substr(fromPackages.size());
                         scripts.erase(std::string(rest.substr(0, rest.find(','))));
                         return !scripts.empty();
                       });
      if (scripts.empty()) return {};
    }
  }
  std::vector<std::string> own;
  for (const std::string& script : scripts) own.push_back("bin/" + script);
  return own;
}

std::optional<EnvironmentKind> environmentKind(const std::string& folder) {
  struct stat status {};
  if (FS::statusOf((folder + "/pyvenv.cfg"), status) && S_ISREG(status.st_mode))
    return EnvironmentKind::python;
  if (FS::statusOf((folder + "/conda-meta"), status) && S_ISDIR(status.st_mode))
    return EnvironmentKind::conda;
  return std::nullopt;
}

std::string ownFilesNote(std::vector<std::string> files) {
  // Every one, up to a length a note can still be read in.
  constexpr std::size_t shown = 100;
  std::sort(files.begin(), files.end());
  std::string text;
  for (std::size_t i = 0; i < std::min(files.size(), shown); ++i) text += (i == 0 ? "" : ", ") + files[i];
  if (files.size() > shown) text = tr("%1$@ and %2$@ more", text, std::to_string(files.size() - shown));
  return tr("it also holds files of your own: %1$@", text);
}

std::optional<std::string> project(const std::string& environment) {
  constexpr std::size_t smallLimit = 1 << 20;
  // A project installed for editing: pip, uv and Poetry record its folder in its direct_url.json.
  std::vector<std::string> packageFolders;
  for (const std::string& python : FS::entryNames(environment + "/lib")) {
    if (python.starts_with("python"))
      packageFolders.push_back(environment + "/lib/" + python + "/site-packages");
  }
  for (const std::string& packages : packageFolders) {
    for (const std::string& info : FS::entryNames(packages)) {
      if (!info.ends_with(".dist-info")) continue;
      const std::optional<std::string> text =
          SmallFile::read(packages + "/" + info + "/direct_url.json", smallLimit);
      if (!text) continue;
      const nlohmann::json record = JsonText::parse(*text);
      if (!record.is_object()) continue;
      const auto directory = record.find("dir_info");
      const auto url = record.find("url");
      if (directory == record.end() || !directory->is_object() || url == record.end() || !url->is_string())
        continue;
      const auto editable = directory->find("editable");
      if (editable == directory->end() || !editable->is_boolean() || !editable->get<bool>()) continue;
      if (std::optional<std::string> folder = FileURL::path(url->get<std::string>())) return folder;
    }
  }
  // conda env create -f <file>: the file lies in the project.
  std::optional<std::string> fromFile;
  SmallFile::lines(environment + "/conda-meta/history", smallLimit, 1 << 16, [&](std::string_view line) {
    if (!line.starts_with("# cmd:")) return true;
    std::vector<std::string> words;
    for (std::size_t at = 6; at < line.size();) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      if (end > at) words.emplace_back(line.substr(at, end - at));
      at = end + 1;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string file;
      if ((words[i] == "-f" || words[i] == "--file") && i + 1 < words.size()) file = words[i + 1];
      if (words[i].starts_with("--file=")) file = words[i].substr(7);
      if (file.starts_with("/")) fromFile = PathText::parent(file);
    }
    return !fromFile;
  });
  if (fromFile) return fromFile;
  // uv names the project whose environment it made in its prompt.
  std::optional<std::string> prompt;
  SmallFile::lines(environment + "/pyvenv.cfg", smallLimit, 1 << 12, [&](std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    const auto trimmed = [](std::string_view text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
      return text;
    };
    if (trimmed(line.substr(0, equals)) != "prompt") return true;
    std::string_view value = trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) prompt = std::string(value);
    return false;
  });
  if (prompt && *prompt != PathText::lastComponent(environment)) return prompt;
  return std::nullopt;
}

std::optional<std::string> poetryProject(std::string_view folderName) {
  // "-py" and a version of digits and one dot end the name.
  const size_t py = folderName.rfind("-py");
  if (py == std::string_view::npos) return std::nullopt;
  const std::string_view version = folderName.substr(py + 3);
  const size_t dot = version.find('.');
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string_view::npos || !digits(version.substr(0, dot)) || !digits(version.substr(dot + 1)))
    return std::nullopt;
  // Before it, "-" and the first 8 characters of the URL-safe Base64 of the path's SHA-256.
  constexpr size_t hashLength = 8;
  if (py < hashLength + 2 || folderName[py - hashLength - 1] != '-') return std::nullopt;
  const std::string_view hash = folderName.substr(py - hashLength, hashLength);
  if (!std::all_of(hash.begin(), hash.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '_';
      })) {
    return std::nullopt;
  }
  return std::string(folderName.substr(0, py - hashLength - 1));
}

}  // namespace ostrel::UsersWork
