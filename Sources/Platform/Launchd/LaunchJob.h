#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A launchd-style failure; what() is the text launchctl prints.
class LaunchdError : public std::runtime_error {
 public:
  LaunchdError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  // The exit status launchctl ends with.
  int status() const { return status_; }

 private:
  int status_;
};

// One job of the system domain as its property list describes it:
//
//   <key>Label</key><string>dev.ostrel.helper</string>
//   <key>ProgramArguments</key><array><string>/path/to/program</string></array>
//
// Keys we act on: Label, ProgramArguments (or Program), RunAtLoad, KeepAlive (true/false, or a
// dictionary whose SuccessfulExit says after which exits to restart),
// StandardErrorPath, StandardOutPath, ThrottleInterval (seconds between starts), MachServices
// (names only: the helper link uses its own socket). Other keys are ignored. Paths are used as
// written.
struct LaunchJob {
  std::string label;
  std::vector<std::string> programArguments;
  bool runAtLoad = false;
  bool keepAlive = false;
  // With KeepAlive as a dictionary holding SuccessfulExit: restart only after an exit whose
  // success (status 0) equals this; otherwise (KeepAlive true) after every exit.
  std::optional<bool> successfulExit = std::nullopt;
  std::optional<std::string> standardErrorPath;
  std::optional<std::string> standardOutPath;
  // Least time between two starts of the program. launchd waits 10 s; our stand-in restarts
  // after 1 s unless the job says otherwise, which keeps development loops quick.
  int throttleInterval = 1;
  std::vector<std::string> machServices;

  // XML or binary property list. Throws LaunchdError when it is not a dictionary with a usable
  // Label (no "/" and no control characters) and a non-empty absolute program path.
  static LaunchJob parse(std::string_view data);
  static LaunchJob load(const std::filesystem::path& path);
};

}  // namespace ostrel
