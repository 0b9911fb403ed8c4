#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The command a desktop entry's Exec line runs, as its launcher starts it. Exec's words are unquoted
// as the entries' rules say (the shell's quoting, which GLib parses), then what only starts the
// program is looked through:
//   - env, with its options and NAME=value words ("env -u VAR -C /tmp A=1 prog", "env -i -- prog";
//     `-S "A=1 prog --flag"` is split as env splits it);
//   - a shell given a line with -c ("sh -c '…'", "bash -lc \"…\""): the line's first command, past
//     its NAME=value words, "exec" and a "cd FOLDER &&" (or ";") in front, whose relative program
//     ("./run.sh") then lies in that folder. A tarball's own entry that finds its program beside the
//     entry's real file ("bash -c \"$(dirname $(realpath $(echo %k | sed …)))/zotero -url %U\"")
//     names the program in the folder of `entryFile`, links resolved.
// Nothing here asks which programs exist; the system's programs that start another (nice,
// gamemoderun) are looked through where programs are found (LinuxApplications::program).
namespace ExecLine {

// A line or a split that gives more words than this names no command.
inline constexpr std::size_t wordLimit = 256;

// The words of a command line, unquoted as the shell does; none for a malformed line or one of
// more than `wordLimit` words.
std::optional<std::vector<std::string>> words(const std::string& line);

// The command `exec` runs, program first, with what only starts it looked through as above; none
// for a malformed line, one of more than `wordLimit` words, an env option env does not know, or a
// line that starts nothing.
std::optional<std::vector<std::string>> command(const std::string& exec, const std::filesystem::path& entryFile);

// Whether the word is env ("env", "/usr/bin/env", "/bin/env").
bool isEnv(const std::string& word);

}  // namespace ExecLine
}  // namespace ostrel
