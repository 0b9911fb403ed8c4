#pragma once

#include "CleanKit/Uninstaller/AppLeftover.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Where an application came from. The platform's bundles are `bundle`; the others are Linux's
// (see Platform/Applications/LinuxApplications.h).
enum class AppSource { bundle, flatpakUser, flatpakSystem, appImage, home, package };

// The system package that holds an application Ostrel does not remove.
struct SystemPackage {
  std::string manager;  // "apt", "snap", "nix", "nix-env" or "brew"
  std::string name;
  // The Nix profile that holds it when not the user's own, as nix names it.
  std::optional<std::string> profile = std::nullopt;
  bool operator==(const SystemPackage&) const = default;
};

// One application bundle ("<name>.app" folder) found on disk; its identity is its path. Listing
// fills `protection` and `cask`; measuring fills `bytes` and `leftovers`.
struct InstalledApp {
  InstalledApp() = default;
  // The one way to make an app: unmeasured (0 bytes, no leftovers), unprotected, no cask.
  InstalledApp(std::string path, std::string name, std::optional<std::string> bundleID = std::nullopt,
               std::optional<std::string> version = std::nullopt)
      : path(std::move(path)),
        name(std::move(name)),
        bundleID(std::move(bundleID)),
        version(std::move(version)) {}

  std::string path;  // full path of the bundle folder
  std::string name;  // the bundle folder's name without its extension
  // The bundle's identifier, only when it is a well-formed one (AppUninstaller::isBundleID).
  std::optional<std::string> bundleID;
  // The short version string, else the build version.
  std::optional<std::string> version;
  std::int64_t bytes = 0;              // size of the bundle; 0 until measured
  std::vector<AppLeftover> leftovers;  // in discovery order; empty until measured
  // Why the application must not be uninstalled (translated); none when it may be. Its JSON key
  // is "protected" (a reserved word in C++).
  std::optional<std::string> protection;
  // The token of the Homebrew cask that installed the bundle.
  std::optional<std::string> cask;
  // A Linux application's kind and identity: `path` is then the Flatpak's "<installation>/app/<id>"
  // folder, the AppImage file, the home program's folder (or program, or the entry that starts a
  // shared one), or the package's desktop entry.
  AppSource source = AppSource::bundle;
  // Other names its files may be kept under (a Linux application's unlocalized name, its entry's
  // ID, its program's name); `name` is what the menus show.
  std::vector<std::string> aliases;
  // The package that holds a package manager's application.
  std::optional<SystemPackage> package;
  // The icon a Linux application's desktop entry names (its Icon key, as written): a name of the
  // icon theme, or a file.
  std::optional<std::string> icon;
  // A home entry whose program is no one application's own (started by other entries too, an
  // interpreter or runtime, or a program outside any application's own folder): that file, which
  // its uninstall leaves in place. `path` is then the entry itself.
  std::optional<std::string> sharedProgram;
  // What a Linux application says it is: the freedesktop categories of its desktop entries and its
  // AppStream metadata ("Network", "WebBrowser", "InstantMessaging"), as written.
  std::vector<std::string> categories;
  // A Linux application's parts that lie on a network share that did not answer: left unasked and
  // unmeasured, never taken for gone (its program is then `sharedProgram`).
  std::vector<std::string> unanswered;

  const std::string& id() const { return path; }
  // A Flatpak application, of the user's or the system's installation.
  bool fromFlatpak() const { return source == AppSource::flatpakUser || source == AppSource::flatpakSystem; }
  // The leftovers' bytes added up (0 for none), held at the 64-bit limit; those at or inside
  // `path` (its install folder, or what lies in it) are part of `bytes` and not added again.
  std::int64_t leftoverBytes() const;
  // `bytes` plus `leftoverBytes()`.
  std::int64_t totalBytes() const;

  bool operator==(const InstalledApp&) const = default;
};

// Keys "path", "name", "bundleID", "version", "bytes", "leftovers", "protected", "cask", then
// "source" (left out for a bundle: "flatpakUser", "flatpakSystem", "appImage", "home", "package"),
// "aliases" (left out when empty), "package" ({"manager", "name"}), "icon", "sharedProgram",
// "categories" and "unanswered" (each left out when empty). Absent optionals are left out and may be missing or null on
// decoding; a missing "path", "name",
// "bytes" or "leftovers", or a value of the wrong kind, throws CleanKitError.
void to_json(nlohmann::json& json, const InstalledApp& app);
void from_json(const nlohmann::json& json, InstalledApp& app);

}  // namespace ostrel
