#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// The command a desktop entry's Exec line runs, as its launcher starts it. Exec's words are unquoted
// as the entries' rules say (the shell's quoting, which GLib parses), then what only starts the
// program is looked through:
//   - env, with its options and NAME=value words ("env -u VAR -C /tmp A=1 prog", "env -i -- prog";
//     `-S "A=1 prog --flag"` is split as env splits it);
//   - a shell given a line with -c ("sh -c '…'", "bash -lc \"…\""): the line's first command, past
//     its NAME=value words, "exec" and a "cd FOLDER &&" (or ";") in front, whose relative program
//     ("./run.sh") then lies in that folder. The line is read as the shell reads it: an unquoted
//     "~" that starts a word ("~" alone, "~/…"), and "$HOME" or "${HOME}" outside single quotes,
//     stand for the home. A tarball's own entry that finds its program beside the entry's real
//     file ("bash -c \"$(dirname $(realpath $(echo %k | sed …)))/zotero -url %U\"") names the
//     program in the folder of the entry's file, links resolved by their text through the gate
//     the caller gives (UserFiles::resolved); without one, that program is not known.
// A relative program with a folder in it ("./zrun", "bin/run") lies in the folder the command
// starts in: the entry's working folder (its Path key), or the folder a shell line's "cd" went to.
// Nothing here asks which programs exist; the system's programs that start another (nice,
// gamemoderun) are looked through where programs are found (LinuxApplications::program).
namespace ExecLine {

// A line or a split that gives more words than this names no command.
inline constexpr std::size_t wordLimit = 256;

// The words of a command line, unquoted as the shell does; none for a malformed line or one of
// more than `wordLimit` words.
std::optional<std::vector<std::string>> words(const std::string& line);

// What the launcher knows beside the Exec line: the entry's own file (for "%k"), the home "~" and
// $HOME stand for in a shell's line (empty: neither is expanded, and a program behind them is not
// known), and the folder the command starts in (the entry's Path key; only an absolute one counts).
struct Context {
  std::filesystem::path entryFile;
  std::filesystem::path home;
  std::optional<std::filesystem::path> workingFolder;
  const UserFiles* files = nullptr;  // the run's gate, which resolves the entry's file
};

// The command `exec` runs, program first, with what only starts it looked through as above; none
// for a malformed line, one of more than `wordLimit` words, an env option env does not know, or a
// line that starts nothing.
std::optional<std::vector<std::string>> command(const std::string& exec, const Context& context);

// A shell's line with the home put in where the shell puts it ("~" starting an unquoted word,
// "$HOME" and "${HOME}" outside single quotes), quoted so that it stays one word as written; the
// line as it is when `home` is empty.
std::string homeExpanded(const std::string& line, const std::filesystem::path& home);

// A word of the command taken as a file's path: each "%%" in it a literal "%", as the launcher
// gives it ("/opt/100%%/run" is "/opt/100%/run"); none when it holds a field code the launcher
// replaces ("%U", "/opt/%f") or a "%" that ends it, which no file is named by.
std::optional<std::string> pathWord(std::string_view word);

// Whether the word is env ("env", "/usr/bin/env", "/bin/env").
bool isEnv(const std::string& word);

}  // namespace ExecLine
}  // namespace ostrel
