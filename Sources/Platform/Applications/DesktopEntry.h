#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// What a freedesktop desktop entry ("<id>.desktop", the menus' description of a program) says
// about its application, read with GLib's key-file parser:
//
//   [Desktop Entry]
//   Type=Application
//   Name=Text Editor
//   Name[zh_CN]=文本编辑器
//   Exec=env GDK_BACKEND=x11 /home/me/opt/editor/bin/editor %F
//   Categories=Utility;TextEditor;
//
// What another program or the user wrote is read within bounds: the file up to `fileLimit`, each
// name up to `nameLimit` characters (a longer one is cut there and ends with "…"), with every
// control character (newline, tab and the others) as a space, and an Exec up to `execLimit` bytes
// and ExecLine::wordLimit words (a longer one counts as none). Bytes of a name that are no UTF-8 (a
// name written in Latin-1) are read as U+FFFD (Utf8::repaired), so such an entry keeps its name;
// Exec keeps its bytes as they are, since they name a file.
struct DesktopEntry {
  static constexpr std::size_t fileLimit = 1 << 20;
  // A name is shown whole in its tooltip up to this many characters: a bound on what a file may make
  // the window wrap and draw, far above any real name.
  static constexpr std::size_t nameLimit = 1000;
  static constexpr std::size_t execLimit = 8 << 10;
  static constexpr std::size_t categoryLimit = 64;

  std::string path;  // the file
  std::string id;    // the file's name without ".desktop"
  std::string type;  // "Application", "Link", "Directory"
  std::string name;  // Name, unlocalized
  // Name in the locale asked for ("zh_CN", falling back to "zh"), else `name`.
  std::string localizedName;
  std::optional<std::string> exec;
  // Path: the folder the program starts in, its bytes as written (within `execLimit`); a relative
  // program of Exec ("./run") lies there.
  std::optional<std::string> workingFolder;
  std::optional<std::string> icon;
  std::optional<std::string> version;       // X-AppImage-Version, written by AppImage integration
  std::optional<std::string> snapInstance;  // X-SnapInstanceName
  std::optional<std::string> flatpak;       // X-Flatpak: the application ID it starts
  // StartupWMClass: the class the application's windows carry (one line, within `nameLimit`).
  std::optional<std::string> windowClass;
  // Categories: what the application says it is ("Network", "WebBrowser"), at most
  // `categoryLimit` of them, each a name of letters, digits, "-" and "_" (others are passed over).
  std::vector<std::string> categories;
  bool noDisplay = false;
  bool hidden = false;

  // An application the menus show: Type=Application, neither NoDisplay nor Hidden, with a name.
  bool shown() const;

  // The command Exec runs (ExecLine::command: the entry's own file giving "%k", `home` what "~"
  // and $HOME of a shell's line stand for, `workingFolder` where a relative program lies),
  // program first; none without Exec or for one that starts nothing. Without a home, a program
  // a shell's line names through "~" or $HOME is not known; without the run's gate `files`, one
  // found beside the entry's real file ("%k") is not known.
  std::optional<std::vector<std::string>> command(const std::filesystem::path& home = {},
                                                  const UserFiles* files = nullptr) const;

  // The program Exec starts: the first word of `command`. None without one, or when the word still
  // holds a field code ("%f").
  std::optional<std::string> program(const std::filesystem::path& home = {}, const UserFiles* files = nullptr) const;

  // Whether Exec is the program alone: nothing before it (no env, no shell) and no argument after
  // it other than the field codes the launcher fills in ("%U", "%f"...).
  bool startsProgramAlone(const std::filesystem::path& home = {}) const;

  // Whether a category's name is a plain word of letters, digits, "-" and "_", within `nameLimit`
  // (the entries' and AppStream's categories are).
  static bool plainCategory(std::string_view name);

  // The entry in `file`, or none when it cannot be read (missing, larger than `fileLimit`, not a
  // regular file: a FIFO is not waited on), is no key file or has no "[Desktop Entry]" group.
  // `locale` names the language of `localizedName` in the entries' own form ("zh_CN"); empty
  // takes Name alone.
  static std::optional<DesktopEntry> read(const std::filesystem::path& file, std::string_view locale);
};

}  // namespace ostrel
