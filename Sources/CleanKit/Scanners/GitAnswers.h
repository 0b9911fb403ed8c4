#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The scan's questions to git about a repository it finds (a project's worktree, a clone kept in
// a cache folder). git is run directly as "/usr/bin/git" with its arguments as a list, never
// through a shell, and paths in the arguments are taken literally, never as patterns.
namespace GitAnswers {

// How long git may take to answer. What git answers decides what is offered, so the scan waits
// for the answer however busy the machine is: the bound only ends a git that hangs (a lock, a
// network file system), and the user's Stop ends the wait at once.
inline constexpr double answerBound = 300;

// git's output for `arguments` asked in `folder` ("git -C <folder> …"), or none when it could not
// start, exited with another status than 0, was stopped (the scan's Stop, the bound) or said more
// than 8 MiB.
std::optional<std::string> ask(const std::string& folder, const std::vector<std::string>& arguments);

// The non-empty pieces of `text` between `separator`s ('\0' for git's "-z" output).
std::vector<std::string> lines(const std::string& text, char separator = '\n');

}  // namespace GitAnswers
}  // namespace ostrel
