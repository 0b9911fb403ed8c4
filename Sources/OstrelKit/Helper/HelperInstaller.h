#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The password route of installing the helper daemon: the job file, and one shell command run as
// root (through AdministratorPrompt) that stops an old job, installs the daemon and its job file
// with root ownership and starts the job through launchctl. All calls block until the command
// has ended; the app runs them off its main thread, one at a time.
//
// Failures are FanControlError::helper: "cancelled by user" when the password dialog was
// dismissed, `noPasswordPrompt` when no password dialog can be shown on this system (no polkit
// running), else "privileged install failed: " and the command's error output. A program that
// cannot be started throws std::system_error; a job file that cannot be written, the file error.
namespace HelperInstaller {

inline constexpr std::string_view noPasswordPrompt = "no password prompt (polkit) is running";

// Both the installed daemon and its job file exist (below the system root).
bool isInstalled();

// The daemon executable to install: the installed application's "Contents/Helpers/ostrel-helper"
// (OstrelInstall::installed: the running one when it is installed, else the first install found),
// else the running program's own, "ostrel-helper" beside it, then "../Helpers/ostrel-helper" from
// its folder (inside an app bundle, such as a build folder's). Absent when none is an executable
// file.
std::optional<std::filesystem::path> locateHelperBinary();

// Installs helper as the daemon and starts it. The job names helper, with its links resolved, as
// the source the daemon updates itself from only when it lies in an installed application
// (OstrelInstall::inInstallFolder); a daemon installed from a build folder has none. Every step must succeed: the command stops at the
// first failing step and reports it (stopping an old job is allowed to fail: there may be none).
void install(const std::filesystem::path& helper);

// Stops the daemon and removes it, its job file, its saved fan policies and its socket.
void uninstall();

// The launchd job file (lines joined by "\n", none after the last): label, program arguments
// (binary, then "--source" and source when given; "&" and "<" escaped), the service name,
// RunAtLoad, KeepAlive and the log file as standard error.
std::string plist(const std::string& binary, const std::optional<std::string>& source);

// The shell commands install and uninstall run as root, with every path quoted by shellQuote.
std::string installCommand(const std::filesystem::path& helper, const std::filesystem::path& jobFile);
std::string uninstallCommand();

// The launchctl program the commands call: $OSTREL_LAUNCHCTL, else "launchctl" beside the
// running program, else "/bin/launchctl".
std::filesystem::path launchctl();

// Runs one shell command as root and waits for it.
void runPrivileged(const std::string& command);

}  // namespace HelperInstaller
}  // namespace ostrel
