/*
 * Resolves an application's icon to a path on disk, judging candidates by file status and
 * extension without opening them. appIconFile() settles an absolute path at once; a name goes
 * through the Flatpak deployment, then themeIconFile(), then the pixmaps folder, and the first
 * usable file ends the search. Both theme searches share inThemes(), so they agree on theme and
 * size order. Nothing is cached: a repeated call asks the file system again, through the caller's
 * UserFiles.
 */
#include "OstrelApp/Models/Apps/AppIconFile.h"

#include "Platform/Applications/Flatpak.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {

namespace {

namespace fs = std::filesystem;

// Inclusive: a file of exactly 4194304 bytes still passes, one byte more is refused.
constexpr std::uintmax_t largestIconFile = 4 * 1024 * 1024;
constexpr std::array<std::string_view, 3> iconExtensions = {".png", ".svg", ".xpm"};

// A regular image file (links followed) of a size worth reading.
bool usableIcon(const fs::path& file, const UserFiles& files) {
  const std::optional<struct stat> status = files.status(file.native());
  if (!status || !S_ISREG(status->st_mode) || static_cast<std::uintmax_t>(status->st_size) > largestIconFile)
    return false;
  // The comparison is case-sensitive, so "app.PNG" is not taken.
  const std::string extension = file.extension().string();
  for (const auto known : iconExtensions)
    if (extension == known) return true;
  return false;
}

// A theme icon's name: one path component, no "." or "..".
bool plainIconName(std::string_view name) {
  // Names passing this are joined into paths as single components, so a separator or ".." would
  // let the lookup leave the icon folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isFolder(const fs::path& path, const UserFiles& files) {
  const std::optional<struct stat> status = files.status(path.native());
  return status && S_ISDIR(status->st_mode);
}

// Walks one base folder theme by theme, then size by size, and returns the first usable file. The
// theme loop is the outer one, so a 16x16 icon in the chosen theme wins over a 64x64 one in
// "hicolor".
std::optional<fs::path> inThemes(const fs::path& base, std::string_view theme, const std::string& name,
                                 std::string_view context, const UserFiles& files) {
  std::vector<std::string> themes;
  // An empty or unusable theme name leaves just "hicolor"; naming "hicolor" itself adds no second
  // pass over the same folders.
  if (plainIconName(theme) && theme != "hicolor") themes.emplace_back(theme);
  themes.emplace_back("hicolor");
  // An absent base or theme folder costs one status call here instead of nine file probes.
  if (!isFolder(base, files)) return std::nullopt;
  for (const auto& each : themes) {
    const fs::path folder = base / each;
    if (!isFolder(folder, files)) continue;
    for (const char* size : {"64x64", "128x128", "256x256", "512x512", "scalable", "48x48", "32x32", "24x24", "16x16"}) {
      const bool scalable = std::string_view(size) == "scalable";
      // For the name "edit" in "apps", size "64x64" gives "64x64/apps/edit.png" and "scalable"
      // gives "scalable/apps/edit.svg".
      const fs::path file = folder / size / context / (name + (scalable ? ".svg" : ".png"));
      if (usableIcon(file, files)) return file;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> themeIconFile(const std::string& name, std::string_view context, const fs::path& home,
                                      std::string_view theme, const UserFiles& files) {
  // The context becomes a path component just as the name does, so it passes the same test.
  if (!plainIconName(name) || !plainIconName(context)) return std::nullopt;
  const fs::path bases[] = {
      SystemPaths::base(SystemPaths::Base::data, home) / "icons",
      home / ".icons",
      Flatpak::folder(Flatpak::Installation::user, home) / "exports/share/icons",
      Flatpak::folder(Flatpak::Installation::system, home) / "exports/share/icons",
      SystemPaths::system("/usr/local/share/icons"),
      SystemPaths::system("/usr/share/icons"),
  };
  for (const auto& base : bases)
    if (auto found = inThemes(base, theme, name, context, files)) return found;
  return std::nullopt;
}

std::optional<fs::path> appIconFile(const InstalledApp& app, const fs::path& home, std::string_view theme,
                                    const UserFiles& files) {
  if (app.source == AppSource::bundle) return std::nullopt;
  std::optional<std::string> icon = app.icon;
  // An empty Icon value counts as a missing one.
  if ((!icon || icon->empty()) && app.fromFlatpak() && app.bundleID) icon = app.bundleID;
  if (!icon || icon->empty()) return std::nullopt;
  if (icon->front() == '/') {
    const fs::path file(*icon);
    // "/opt/a/../b.png" normalises to "/opt/b.png", differs from what was given and is refused.
    if (file.lexically_normal() != file) return std::nullopt;
    return usableIcon(file, files) ? std::optional<fs::path>(file) : std::nullopt;
  }
  if (!plainIconName(*icon)) return std::nullopt;
  // An entry may name its icon with the file's extension.
  std::string name = *icon;
  // The strict size test keeps a name that is nothing but an extension, such as ".png", from
  // becoming empty.
  for (const auto known : iconExtensions)
    if (name.size() > known.size() && name.ends_with(known)) name.resize(name.size() - known.size());

  if (app.fromFlatpak() && app.bundleID) {
    const auto installation =
        app.source == AppSource::flatpakUser ? Flatpak::Installation::user : Flatpak::Installation::system;
    // Without a deployment, or without the icon in it, the search goes on in the shared folders.
    if (const auto deployment = Flatpak::deployment(installation, *app.bundleID, home, files))
      if (auto found = inThemes(deployment->commit / "export/share/icons", theme, name, "apps", files)) return found;
  }
  if (auto found = themeIconFile(name, "apps", home, theme, files)) return found;
  // The extension was cut off above, so an entry naming "tool.xpm" gets "tool.png" if both exist
  // here.
  for (const auto known : iconExtensions) {
    const fs::path file = SystemPaths::system("/usr/share/pixmaps") / (name + std::string(known));
    if (usableIcon(file, files)) return file;
  }
  return std::nullopt;
}

}  // namespace ostrel
