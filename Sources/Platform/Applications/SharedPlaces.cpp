// The places of a home nobody owns alone: the desktop's and those every program uses.
#include "Platform/Applications/SharedPlaces.h"

#include "Platform/Files/PathText.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::SharedPlaces {

// clang-format off
const std::array<std::string_view, 61> names = {
    "fonts",               // the fonts every program draws with (~/.local/share/fonts, ~/.fonts)
    "fontconfig",          // how every program chooses and renders fonts
    "applications",        // every program's menu entries; ~/Applications holds many programs
    "desktop-directories", // the folders of the desktop's menu
    "menus",               // the desktop's menu layout
    "icons",               // icon themes and every program's icons
    "themes",              // the desktop's themes
    "sounds",              // sound themes
    "backgrounds",         // the user's wallpapers
    "templates",           // the documents the file managers offer to start new files from
    "mime",                // the file-type database every program registers its types in
    "mimeapps.list",       // the user's default program for each file type
    "*-mimeapps.list",     // the same, for one desktop ("gnome-mimeapps.list")
    "keyrings",            // the user's passwords and keys (the desktop's keyring)
    "kwalletd",            // the same on KDE
    "trash",               // the home's Trash (~/.local/share/Trash, ~/.Trash)
    "recently-used.xbel",  // the desktop's list of recent files of every program
    "gvfs-metadata",       // what the file manager notes about every file
    "thumbnails",          // thumbnails of every file, made by every program
    "autostart",           // every program's login items
    "systemd",             // the user's services, of every program
    "environment.d",       // the session's environment
    "dbus-1",              // the session bus's services of every program
    "xdg-desktop-portal",  // what the sandboxed programs were allowed
    "dconf",               // the settings database of every GNOME program
    "kdeglobals",          // the settings every KDE program shares
    "gtk-*",               // the settings and bookmarks of every GTK program (gtk-3.0, gtk-4.0)
    "gtkrc*",              // GTK 2's settings (~/.gtkrc-2.0)
    "pulse",               // the sound server's settings
    "pipewire",            // the sound server's settings
    "wireplumber",         // the sound server's session settings
    "user-dirs.*",         // where the user's folders are (user-dirs.dirs, user-dirs.locale)
    "xorg",                // the display server's logs
    "flatpak",             // the user's Flatpak installation: every Flatpak application
    "containers",          // the storage every container tool and container shares
    "var",                 // ~/.var: every Flatpak application's data
    "snap",                // ~/snap: every snap's data
    "opt",                 // ~/opt, ~/.local/opt: folders of many installed programs
    "bin",                 // ~/bin: many programs
    "apps",                // ~/Apps: many AppImages
    "wallpapers",          // the user's wallpapers (KDE)
    "color-schemes",       // the desktop's colour schemes (KDE)
    "plasma*",             // the KDE desktop's own settings and widgets
    "kwinrc",              // the KDE window manager's settings
    "kxmlgui5",            // the menus and toolbars of every KDE program
    "kservices*",          // services of every KDE program
    "knewstuff*",          // what every KDE program downloaded for the user
    "akonadi*",            // mail, contacts and calendars every KDE PIM program shares
    "evolution",           // mail, contacts and calendars every GNOME program shares
    "baloo",               // the KDE desktop's file index
    "tracker*",            // the GNOME desktop's file index
    "gnome-shell",         // the GNOME desktop's extensions and settings
    "xfce4",               // the settings of every part of the Xfce desktop
    "lxqt",                // the settings of every part of the LXQt desktop
    "lxsession",           // the LXDE session's settings
    "enchant",             // the spelling dictionaries every program checks with
    "pki",                 // the certificates and keys every NSS program shares
    "gstreamer-1.0",       // the media plug-in registry of every GStreamer program
    "vulkan",              // the Vulkan loader's layers and settings every Vulkan program reads
    "mesa_shader_cache*",  // shaders compiled for every OpenGL and Vulkan program
    "nvidia"};             // the same for the NVIDIA driver
// clang-format on

namespace {

namespace fs = std::filesystem;

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool fits(std::string_view name, std::string_view pattern) {
  if (pattern.starts_with('*')) return name.ends_with(pattern.substr(1));
  if (pattern.ends_with('*')) return name.starts_with(pattern.substr(0, pattern.size() - 1));
  return name == pattern;
}

using PathText::reached;

// The path as written and with its parent's links resolved (the place a removal would take).
std::vector<fs::path> spellings(const fs::path& path, const UserFiles& files) {
  std::vector<fs::path> forms = {path.lexically_normal()};
  const fs::path resolved = reached(forms[0].parent_path(), files) / forms[0].filename();
  if (resolved != forms[0]) forms.push_back(resolved);
  return forms;
}

}  // namespace

Folders folders(const fs::path& home) {
  return folders(home, std::make_shared<const UserFiles>(UserFiles::ofRun(home.native())));
}

Folders folders(const fs::path& home, std::shared_ptr<const UserFiles> files) {
  std::vector<fs::path> list = {home};
  for (const auto kind : {SystemPaths::Base::config, SystemPaths::Base::cache, SystemPaths::Base::data,
                          SystemPaths::Base::state}) {
    list.push_back(SystemPaths::base(kind, home));
  }
  const size_t written = list.size();
  for (size_t i = 0; i < written; ++i) {
    const fs::path resolved = reached(list[i], *files);
    if (resolved != list[i].lexically_normal()) list.push_back(resolved);
  }
  for (fs::path& folder : list) folder = folder.lexically_normal();
  return Folders{list, std::move(files)};
}

bool named(std::string_view name) {
  std::string lower = lowercase(name);
  if (lower.starts_with('.')) lower.erase(0, 1);
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view pattern) { return fits(lower, pattern); });
}

bool is(const fs::path& path, const fs::path& home) {
  return is(path, folders(home));
}

bool is(const fs::path& path, const Folders& places) {
  for (const fs::path& form : spellings(path, *places.files)) {
    for (const fs::path& folder : places.paths) {
      if (form == folder || PathText::inside(folder, form)) return true;
      if (form.parent_path() == folder && named(form.filename().string())) return true;
    }
  }
  return false;
}

bool within(const fs::path& path, const Folders& places) {
  if (is(path, places)) return true;
  for (const fs::path& form : spellings(path, *places.files)) {
    for (const fs::path& folder : places.paths) {
      if (!PathText::inside(form, folder)) continue;
      if (named(form.lexically_relative(folder).begin()->string())) return true;
    }
  }
  return false;
}

bool holdsMount(const fs::path& path, const std::optional<MountTable>& mounts) {
  const std::string home = SystemPaths::home().native();
  return mounts ? holdsMount(path, mounts, UserFiles(*mounts, home)) : holdsMount(path, mounts, UserFiles::ofRun(home));
}

bool holdsMount(const fs::path& path, const std::optional<MountTable>& mounts, const UserFiles& files) {
  const fs::path normal = path.lexically_normal();
  if (!files.mayAsk(normal.native())) return true;
  const std::optional<struct stat> here = files.status(normal.native(), false);
  if (!here) return false;
  if (S_ISDIR(here->st_mode)) {
    const std::optional<struct stat> above = files.status(normal.parent_path().native());
    if (above && here->st_dev != above->st_dev) return true;
  }
  if (!mounts) return false;
  const fs::path resolved = reached(normal, files);
  return std::any_of(mounts->mounts.begin(), mounts->mounts.end(), [&](const MountTable::Mount& mount) {
    const fs::path point(mount.point);
    return point == resolved || PathText::inside(point, resolved);
  });
}

}  // namespace ostrel::SharedPlaces
