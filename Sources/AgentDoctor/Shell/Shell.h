#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// A static reading of shell command lines (hooks, status lines, launch agents' "-c" scripts,
// process arguments). Nothing is run or expanded: a variable or a command substitution stays as
// written. Pure functions, safe from any thread.
namespace ostrel::Shell {

// The characters that end a command and start another: ; | & ( ) < >
const std::set<std::string>& separators();
// Shell words that are not programs ("[", "test", "echo", "cd", "if", "command", "source", …).
const std::set<std::string>& builtins();

// The words of a line as a POSIX shell splits them: quotes and backslashes honoured and removed,
// a "$(…)" kept whole in its word, each separator character a word of its own ("2>&1" gives
// "2", ">", "&", "1"). A quote or substitution left open runs to the end of the line.
std::vector<std::string> words(std::string_view line);

// The programs the line would start, in order, repeats kept: the first word of every command
// after variable assignments, builtins left out ("exec" and "command" pass to the next word, but
// "command -v X" only looks X up and starts nothing), the
// word after a redirection skipped, and for sh/bash/zsh/env the program they start (for "-c" the
// programs of its script).
std::vector<std::string> programs(std::string_view line);

// The command protects itself against a missing program ("[ -x", "[ -f", "[ -n", "[ -e",
// "command -v", "|| true", "|| :", "exit 0" anywhere once quotes are removed).
bool isGuarded(std::string_view command);

}  // namespace ostrel::Shell
