#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace ostrel {

// The two links that make the app's command-line tool reachable from a terminal and from agents:
// "<directory>/ostrel" and "<directory>/ostrel-aide", both symbolic links to the tool's absolute
// path inside the app, so they follow every update of the app. It never replaces what is not a
// symbolic link, notices a link that changes while it works, and puts back what it changed when a
// step fails. No state; runs on the caller's thread.
namespace AgentCLILinks {

inline constexpr const char* names[] = {"ostrel", "ostrel-aide"};

// A refusal; what() is the translated message.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

using CreateLink = std::function<void(const std::string& path, const std::string& destination)>;

// A regular file this process may run is at the path (asked through UserFiles).
bool usableCLI(const std::string& path);

// The tool is usable and both links are symbolic links whose destination text is exactly `cli`.
bool ready(const std::string& directory, const std::string& cli);

// Makes both links point at `cli` (creating `directory` when needed). Throws Failure for a refusal
// or a link changed meanwhile, and the system's error (std::filesystem::filesystem_error) for a
// failed removal or creation; after a failure every link it had touched is back as it was, or is
// named in the message when someone else changed it meanwhile. `createLink` replaces the link
// creation (tests make it fail); the undo always uses the system's own operations.
void link(const std::string& directory, const std::string& cli, const CreateLink& createLink = {});

}  // namespace AgentCLILinks
}  // namespace ostrel
