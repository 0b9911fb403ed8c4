#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// What a freedesktop desktop entry ("<id>.desktop", the menus' description of a program) says
// about its application, read with GLib's key-file parser:
//
//   [Desktop Entry]
//   Type=Application
//   Name=Text Editor
//   Name[zh_CN]=文本编辑器
//   Exec=env GDK_BACKEND=x11 /home/me/opt/editor/bin/editor %F
struct DesktopEntry {
  std::string path;  // the file
  std::string id;    // the file's name without ".desktop"
  std::string type;  // "Application", "Link", "Directory"
  std::string name;  // Name, unlocalized
  // Name in the locale asked for ("zh_CN", falling back to "zh"), else `name`.
  std::string localizedName;
  std::optional<std::string> exec;
  std::optional<std::string> icon;
  std::optional<std::string> version;       // X-AppImage-Version, written by AppImage integration
  std::optional<std::string> snapInstance;  // X-SnapInstanceName
  std::optional<std::string> flatpak;       // X-Flatpak: the application ID it starts
  bool noDisplay = false;
  bool hidden = false;

  // An application the menus show: Type=Application, neither NoDisplay nor Hidden, with a name.
  bool shown() const;

  // The program Exec starts: its first word, unquoted as the entry's rules say, after an "env"
  // and its NAME=value words. None without Exec, for an empty or malformed one, or when the
  // program word still holds a field code ("%f").
  std::optional<std::string> program() const;

  // The entry in `file`, or none when it cannot be read (missing, larger than 1 MiB, not a
  // regular file), is no key file or has no "[Desktop Entry]" group. `locale` names the language
  // of `localizedName` in the entries' own form ("zh_CN"); empty takes Name alone.
  static std::optional<DesktopEntry> read(const std::filesystem::path& file, std::string_view locale);
};

}  // namespace ostrel
