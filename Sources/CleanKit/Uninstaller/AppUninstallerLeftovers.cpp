// Leftover discovery and measuring: the files an application keeps outside its bundle, found
// without claiming what belongs to another installed application or to a whole vendor.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Uninstaller/UnicodeText.h"
#include "CleanKit/Uninstaller/UninstallRefusal.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/SystemPaths.h"
#include "Platform/Volumes/MountTable.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace ostrel::AppUninstaller {

const std::array<std::string_view, 21> sharedNames = {
    "google", "microsoft", "adobe",    "jetbrains", "apple",         "mozilla", "docker",
    "local",  "code",      "chrome",   "electron",  "python",        "node",    "java",
    "git",    "homebrew",  "cloudkit", "icloud",    "crashreporter", "caches",  "logs"};

// clang-format off
const std::array<std::string_view, 32> personalDataApps = {
    "com.google.Chrome", "com.microsoft.edgemac", "com.brave.Browser", "company.thebrowser.",
    "org.mozilla.firefox", "com.vivaldi.Vivaldi", "com.operasoftware.Opera", "org.chromium.Chromium",
    "com.kagi.kagimacOS", "app.zen-browser", "com.tencent.xinWeChat", "com.tencent.qq",
    "ru.keepcoder.Telegram", "org.telegram.desktop", "net.whatsapp.WhatsApp", "desktop.WhatsApp",
    "com.tinyspeck.slackmacgap", "com.hnc.Discord", "com.bytedance.macos.feishu", "com.electron.lark",
    "com.larksuite.", "org.whispersystems.signal-desktop", "jp.naver.line.mac", "com.microsoft.teams2",
    "us.zoom.xos", "com.alibaba.DingTalkMac", "com.facebook.archon", "com.readdle.smartemail-Mac",
    "com.microsoft.Outlook", "com.mimestream.Mimestream", "it.bloop.airmail2", "com.apple.mail"};
// clang-format on

namespace {

// clang-format off
constexpr std::array<std::string_view, 12> byIdentifierShapes = {
    "Application Support/%", "Caches/%", "Logs/%", "Saved Application State/%.savedState", "Containers/%",
    "WebKit/%", "HTTPStorages/%", "HTTPStorages/%.binarycookies", "Cookies/%.binarycookies",
    "Application Scripts/%", "Preferences/%.plist", "Caches/com.apple.nsurlsessiond/Downloads/%"};
constexpr std::array<std::string_view, 5> byNameShapes = {
    "Application Support/%", "Caches/%", "Logs/%", "Saved Application State/%.savedState", "Preferences/%.plist"};
constexpr std::array<std::string_view, 3> dotFolders = {".config/", ".cache/", ".local/share/"};
constexpr std::array<std::string_view, 4> familyFolders = {
    "Preferences/ByHost", "LaunchAgents", "Containers", "Application Scripts"};
constexpr std::array<std::string_view, 3> vendorFolderNames = {"Application Support", "Caches", "Logs"};
constexpr std::array<std::string_view, 3> personalFolders = {
    "/Library/Application Support/", "/Library/Containers/", "/Library/Group Containers/"};
// clang-format on

// `shape` with "%" replaced by `value`.
std::string filled(std::string_view shape, std::string_view value) {
  std::string text(shape);
  const size_t mark = text.find('%');
  return text.replace(mark, 1, value);
}

std::string replaced(std::string text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> pieces(std::string_view id) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= id.size();) {
    size_t end = id.find('.', at);
    if (end == std::string_view::npos) end = id.size();
    if (end > at) parts.emplace_back(id.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool personalApp(const InstalledApp& app) {
  const auto prefixOf = [&](std::string_view entry) { return app.bundleID->starts_with(entry); };
  if (app.bundleID && (std::any_of(personalDataApps.begin(), personalDataApps.end(), prefixOf) ||
                       std::any_of(linuxPersonalApps.begin(), linuxPersonalApps.end(), prefixOf)))
    return true;
  if (app.source == AppSource::bundle) return false;
  const auto personalName = [](const std::string& name) {
    const std::string key = normalized(name);
    return std::find(linuxPersonalNames.begin(), linuxPersonalNames.end(), key) != linuxPersonalNames.end();
  };
  return personalName(app.name) || std::any_of(app.aliases.begin(), app.aliases.end(), personalName);
}

// Personal data lies where the applications keep profiles, messages and mail: the other
// desktop's Application Support and (group) containers, Linux's configuration and data folders
// and Flatpak's sandbox folders.
bool personal(const InstalledApp& app, const std::string& path, const std::string& home) {
  if (!personalApp(app)) return false;
  const auto below = [&](const std::string& folder) { return path.starts_with(folder + "/"); };
  // Its menu entries, login items and icons start or show the app: they go with it.
  const std::filesystem::path data = SystemPaths::base(SystemPaths::Base::data, home);
  if (below(LinuxApplications::entryFolder(home).string()) || below((data / "icons").string()) ||
      below((SystemPaths::base(SystemPaths::Base::config, home) / "autostart").string()))
    return false;
  return std::any_of(personalFolders.begin(), personalFolders.end(),
                     [&](std::string_view folder) { return path.starts_with(home + std::string(folder)); }) ||
         below(home + "/.var/app") || below(SystemPaths::base(SystemPaths::Base::config, home).string()) ||
         below(SystemPaths::base(SystemPaths::Base::data, home).string());
}

}  // namespace

std::optional<std::string> entry(std::string_view name, const std::string& folder) {
  const std::string wanted = UnicodeText::lowercased(name);
  for (const std::string& candidate : FS::entryNames(folder)) {
    if (UnicodeText::lowercased(candidate) == wanted) return candidate;
  }
  return std::nullopt;
}

namespace {

// What decides whether a path found may be an app's at all: the uninstaller's deletion guard, the
// home's shared places and the mounts. Worked out once for many apps.
struct Bounds {
  explicit Bounds(const std::string& home)
      : guard(home), shared(SharedPlaces::folders(home)), mounts(MountTable::current()) {}
  Guard guard;
  SharedPlaces::Folders shared;
  std::optional<MountTable> mounts;
};

// What the search for one app's leftovers knows: its home folder, the other installed apps and
// what bounds an app's files.
struct Search {
  const InstalledApp& app;
  std::string home;
  std::string library;
  const Bounds& bounds;
  std::vector<const InstalledApp*> others;
  std::vector<std::string> collected;

  // By name, unless the name is too short, a vendor's or generic word, or another app's too.
  void byName() {
    const std::string& name = app.name;
    const std::string key = normalized(name);
    const bool shared = std::find(sharedNames.begin(), sharedNames.end(), key) != sharedNames.end() ||
                        std::any_of(others.begin(), others.end(), [&](const InstalledApp* other) {
                          return normalized(other->name) == key;
                        });
    if (UnicodeText::length(name) < 3 || shared) return;
    const bool spaced = name.find(' ') != std::string::npos;
    std::vector<std::string> names = {name};
    if (spaced) {
      names.push_back(replaced(name, ' ', ""));
      names.push_back(replaced(name, ' ', "_"));
      names.push_back(replaced(name, ' ', "-"));
    }
    for (const std::string& variant : names) {
      for (const std::string_view shape : byNameShapes)
        collected.push_back(library + "/" + filled(shape, variant));
    }
    if (!spaced) return;
    const std::string lower = UnicodeText::lowercased(name);
    for (const std::string& variant :
         {replaced(lower, ' ', "-"), replaced(lower, ' ', "_"), replaced(lower, ' ', "")}) {
      for (const std::string_view folder : dotFolders)
        collected.push_back(home + "/" + std::string(folder) + variant);
    }
  }

  // By identifier, unless another installed app has the same one (ignoring case).
  void byIdentifier() {
    if (!app.bundleID || !isBundleID(*app.bundleID)) return;
    const std::string& id = *app.bundleID;
    const std::string lower = asciiLowercase(id);
    std::vector<std::string> otherIDs;
    for (const InstalledApp* other : others) {
      if (other->bundleID) otherIDs.push_back(asciiLowercase(*other->bundleID));
    }
    if (std::find(otherIDs.begin(), otherIDs.end(), lower) != otherIDs.end()) return;
    for (const std::string_view shape : byIdentifierShapes)
      collected.push_back(library + "/" + filled(shape, id));
    family(id, otherIDs);
    vendorFolders(id, otherIDs);
    groupContainers(id, otherIDs);
  }

  // The identifier's family ("<id>.helper", "<id>-beta", "<id>.ABCD.plist"), unless another
  // app's longer identifier claims the entry.
  void family(const std::string& id, const std::vector<std::string>& otherIDs) {
    const std::string lower = asciiLowercase(id);
    for (const std::string_view folder : familyFolders) {
      const std::string base = library + "/" + std::string(folder);
      for (const std::string& name : FS::entryNames(base)) {
        const std::string lowerName = asciiLowercase(name);
        if (!inFamily(lowerName, lower) || name.size() <= id.size()) continue;
        const bool claimed = std::any_of(otherIDs.begin(), otherIDs.end(), [&](const std::string& other) {
          return inFamily(lowerName, other) && other.size() > id.size();
        });
        const bool kind =
            folder == "Containers" || folder == "Application Scripts" || name.ends_with(".plist");
        if (!claimed && kind) collected.push_back(base + "/" + name);
      }
    }
  }

  // "Application Support/Vendor/Product" for com.vendor.product (any letter case on disk), unless
  // another app outside the family names the same vendor and product.
  void vendorFolders(const std::string& id, const std::vector<std::string>& otherIDs) {
    const std::vector<std::string> parts = pieces(id);
    if (parts.size() != 3 || UnicodeText::length(parts[2]) < 3) return;
    const std::string lower = asciiLowercase(id);
    const std::string vendor = asciiLowercase(parts[1]);
    const std::string product = asciiLowercase(parts[2]);
    const bool shared = std::any_of(otherIDs.begin(), otherIDs.end(), [&](const std::string& other) {
      if (other == lower || inFamily(other, lower)) return false;
      const std::vector<std::string> otherParts = pieces(other);
      return otherParts.size() >= 3 && otherParts[1] == vendor && otherParts[2] == product;
    });
    if (shared) return;
    for (const std::string_view folder : vendorFolderNames) {
      const std::string base = library + "/" + std::string(folder);
      const auto vendorFolder = entry(parts[1], base);
      if (!vendorFolder) continue;
      if (const auto productFolder = entry(parts[2], base + "/" + *vendorFolder))
        collected.push_back(base + "/" + *vendorFolder + "/" + *productFolder);
    }
  }

  // "group.<id>" and "<team>.<id>", unless another app shares the vendor ("com.vendor.").
  void groupContainers(const std::string& id, const std::vector<std::string>& otherIDs) {
    const std::string lower = asciiLowercase(id);
    const std::vector<std::string> parts = pieces(id);
    const std::string vendorPrefix = asciiLowercase(parts[0] + "." + parts[1]) + ".";
    if (std::any_of(otherIDs.begin(), otherIDs.end(),
                    [&](const std::string& other) { return other.starts_with(vendorPrefix); })) {
      return;
    }
    const std::string groups = library + "/Group Containers";
    for (const std::string& name : FS::entryNames(groups)) {
      const std::string lowerName = asciiLowercase(name);
      if (lowerName == lower || lowerName.ends_with("." + lower) || lowerName == "group." + lower)
        collected.push_back(groups + "/" + name);
    }
  }

  // Whether another installed app goes by this normalised name (its name or an alias).
  bool sharedWithOthers(const std::string& key) const {
    return std::any_of(others.begin(), others.end(), [&](const InstalledApp* other) {
      return normalized(other->name) == key ||
             std::any_of(other->aliases.begin(), other->aliases.end(),
                         [&](const std::string& alias) { return normalized(alias) == key; });
    });
  }

  // Where a Linux application keeps its files: the base folders by its names and identifier,
  // Flatpak's sandbox folder, and the home's desktop entries, autostart entries and icons that
  // belong to it. A package manager's application keeps what the package installed to itself.
  void linuxPlaces() {
    if (app.source == AppSource::bundle) return;
    const std::vector<std::string> bases = {SystemPaths::base(SystemPaths::Base::config, home).string(),
                                            SystemPaths::base(SystemPaths::Base::cache, home).string(),
                                            SystemPaths::base(SystemPaths::Base::data, home).string()};
    std::vector<std::string> names = {app.name};
    names.insert(names.end(), app.aliases.begin(), app.aliases.end());
    std::set<std::string> tried;
    for (const std::string& name : names) {
      const std::string key = normalized(name);
      if (UnicodeText::length(name) < 3 || key.empty() ||
          std::find(sharedNames.begin(), sharedNames.end(), key) != sharedNames.end() || sharedWithOthers(key))
        continue;
      const std::string lower = UnicodeText::lowercased(name);
      // The name as written and the lowercase spellings programs make of it ("Visual Studio Code":
      // "visual-studio-code", "visualstudiocode"), each exactly: a folder merely equal ignoring case
      // is another program's or everyone's ("Fonts" is no ~/.local/share/fonts).
      for (const std::string& variant : {name, replaced(lower, ' ', "-"), replaced(lower, ' ', "")}) {
        if (variant.find('/') != std::string::npos || variant == "." || variant == ".." || !tried.insert(variant).second)
          continue;
        for (const std::string& base : bases) collected.push_back(base + "/" + variant);
      }
    }
    const bool ownID = app.bundleID && isBundleID(*app.bundleID) &&
                       std::none_of(others.begin(), others.end(), [&](const InstalledApp* other) {
                         return other->bundleID && asciiLowercase(*other->bundleID) == asciiLowercase(*app.bundleID);
                       });
    if (ownID) {
      for (const std::string& base : bases) collected.push_back(base + "/" + *app.bundleID);
      collected.push_back(home + "/.var/app/" + *app.bundleID);
    }
    if (app.source == AppSource::package) return;
    entries(ownID);
  }

  // The home's desktop and autostart entries that start the app (its Flatpak ID, or a program
  // inside its path), and the icons they name in the home's icon theme that no other entry there
  // names.
  void entries(bool ownID) {
    const bool flatpak = app.fromFlatpak();
    const std::string appPath = resolvedPath(app.path);
    std::vector<std::string> icons;
    // Icons another entry shows too are not the app's alone.
    std::set<std::string> othersIcons;
    if (flatpak && ownID) icons.push_back(*app.bundleID);
    for (const std::string& folder :
         {LinuxApplications::entryFolder(home).string(),
          (SystemPaths::base(SystemPaths::Base::config, home) / "autostart").string()}) {
      for (const std::string& name : sortedNames(folder)) {
        if (!name.ends_with(".desktop")) continue;
        const auto desktop = DesktopEntry::read(folder + "/" + name, "");
        if (!desktop) continue;
        bool mine = false;
        if (flatpak) {
          mine = ownID && (desktop->id == *app.bundleID || desktop->flatpak == app.bundleID);
        } else if (const auto program = LinuxApplications::program(*desktop, home)) {
          mine = program->string() == appPath || program->string().starts_with(appPath + "/");
        }
        if (!mine) {
          if (desktop->icon) othersIcons.insert(*desktop->icon);
          continue;
        }
        collected.push_back(folder + "/" + name);
        if (desktop->icon && !desktop->icon->empty()) icons.push_back(*desktop->icon);
      }
    }
    const std::string iconTheme = (SystemPaths::base(SystemPaths::Base::data, home) / "icons").string();
    for (const std::string& icon : icons) {
      if (othersIcons.contains(icon)) continue;
      if (icon.starts_with("/")) {
        if (icon.starts_with(iconTheme + "/") && icon.find("/../") == std::string::npos) collected.push_back(icon);
        continue;
      }
      if (icon.find('/') != std::string::npos || sharedWithOthers(normalized(icon))) continue;
      for (const std::string& size : sortedNames(iconTheme + "/hicolor")) {
        const std::string apps = iconTheme + "/hicolor/" + size + "/apps";
        for (const std::string& file : sortedNames(apps)) {
          const size_t dot = file.rfind('.');
          if (dot != std::string::npos && file.substr(0, dot) == icon) collected.push_back(apps + "/" + file);
        }
      }
    }
  }

  // A folder's entries in name order: the same leftovers in the same order on every disk.
  static std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names = FS::entryNames(folder);
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string resolvedPath(const std::string& path) {
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
  }

  // Links in ~/.local/bin to the app or to what else goes with it (personal data aside): they would
  // be left pointing at nothing. Only links, and only those whose target, links resolved, lies in
  // `owned`.
  std::vector<std::string> links(const std::vector<std::string>& owned) const {
    if (app.source == AppSource::bundle || app.source == AppSource::package) return {};
    std::vector<std::string> targets;
    for (const std::string& path : owned) targets.push_back(resolvedPath(path));
    std::vector<std::string> found;
    const std::string folder = home + "/.local/bin";
    for (const std::string& name : sortedNames(folder)) {
      const std::string path = folder + "/" + name;
      std::error_code error;
      if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) continue;
      const auto target = std::filesystem::canonical(path, error);
      if (error) continue;
      const std::string text = target.string();
      if (std::any_of(targets.begin(), targets.end(), [&](const std::string& owner) {
            return text == owner || text.starts_with(owner + "/");
          }))
        found.push_back(path);
    }
    return found;
  }

  // Whether the path may be taken as the app's at all: no place of the desktop or of many
  // programs, nothing the uninstaller's deletion guard keeps, no mount point nor a folder holding
  // one.
  bool takeable(const std::string& path) const {
    std::vector<std::string> bundleIDs;
    if (app.bundleID) bundleIDs.push_back(*app.bundleID);
    return !SharedPlaces::is(path, bounds.shared) && !uninstallRefusal(bounds.guard, path, bundleIDs) &&
           !SharedPlaces::holdsMount(path, bounds.mounts);
  }

  // Each existing path once (whatever its letter case: the first that exists), nothing inside another
  // candidate, nothing that is, holds or lies in the app itself (a program installed in the
  // home may sit where its name would put data), and only what may be taken as the app's.
  std::vector<std::string> existing() const {
    const auto overlapsApp = [&](const std::string& path) {
      return path == app.path || path.starts_with(app.path + "/") || app.path.starts_with(path + "/");
    };
    std::vector<std::string> lower;
    for (const std::string& path : collected) lower.push_back(UnicodeText::lowercased(path));
    std::set<std::string> seen;
    std::vector<std::string> result;
    for (size_t i = 0; i < collected.size(); ++i) {
      if (!FS::exists(collected[i]) || !seen.insert(lower[i]).second || overlapsApp(collected[i])) continue;
      bool inside = false;
      for (size_t j = 0; j < collected.size() && !inside; ++j) {
        inside = collected[j] != collected[i] && lower[i].starts_with(lower[j] + "/");
      }
      if (!inside && takeable(collected[i])) result.push_back(collected[i]);
    }
    // Personal data may stay when the app goes: a link into it is no link into what goes.
    std::vector<std::string> owned = {app.path};
    std::copy_if(result.begin(), result.end(), std::back_inserter(owned),
                 [&](const std::string& path) { return !personal(app, path, home); });
    for (const std::string& link : links(owned)) {
      const bool listed = std::find(result.begin(), result.end(), link) != result.end();
      if (!listed && !overlapsApp(link) && takeable(link)) result.push_back(link);
    }
    return result;
  }
};

}  // namespace

namespace {

std::vector<std::string> candidatesWith(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                        const std::string& home, const Bounds& bounds) {
  Search search{app, home, home + "/Library", bounds, {}, {}};
  for (const InstalledApp& other : installed) {
    if (other.path != app.path) search.others.push_back(&other);
  }
  search.byName();
  search.byIdentifier();
  search.linuxPlaces();
  return search.existing();
}

std::vector<AppLeftover> leftoversWith(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                       const std::string& home, const Bounds& bounds) {
  std::vector<AppLeftover> found;
  for (const std::string& path : candidatesWith(app, installed, home, bounds)) {
    if (!FS::exists(path)) continue;
    const TreeSize size = FS::size(path, true, nullptr);
    AppLeftover leftover{path, size.bytes, size.newest, std::nullopt};
    if (personal(app, path, home)) leftover.personal = true;
    found.push_back(std::move(leftover));
  }
  return found;
}

}  // namespace

std::vector<std::string> candidates(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                    const std::string& home) {
  return candidatesWith(app, installed, home, Bounds(home));
}

std::vector<AppLeftover> leftovers(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                                   const std::string& home) {
  return leftoversWith(app, installed, home, Bounds(home));
}

std::int64_t bundleSize(const std::string& path, std::shared_ptr<ScanCancellation> cancellation) {
  const TreeSize size = FS::size(path, false, std::move(cancellation));
  return std::max(size.bytes, size.allocated);
}

std::vector<InstalledApp> measure(const std::vector<InstalledApp>& apps, const std::string& home,
                                  std::shared_ptr<ScanCancellation> cancellation,
                                  const std::function<void(const InstalledApp&)>& each) {
  std::vector<InstalledApp> result = apps;
  if (apps.empty()) return result;
  std::mutex lock;
  const Bounds bounds(home);
  {
    const int width = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    OperationQueue queue(width, OperationQueue::QualityOfService::utility);
    for (size_t k = 0; k < apps.size(); ++k) {
      queue.add([&, k] {
        if (cancellation && cancellation->isCancelled()) return;
        InstalledApp app = apps[k];
        app.bytes = appSize(app, cancellation);
        app.leftovers = leftoversWith(app, apps, home, bounds);
        {
          std::lock_guard guard(lock);
          result[k] = app;
        }
        if (each) each(app);
      });
    }
    queue.waitUntilAllOperationsAreFinished();
  }
  return result;
}

}  // namespace ostrel::AppUninstaller
