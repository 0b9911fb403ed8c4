#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The password route of installing the helper daemon: the job file, and one shell command run as
// root (through AdministratorPrompt) that installs our launchd's launchctl and the daemon beside
// it and the job file, stops an old job and starts the new one with that installed launchctl.
// All calls block until the command has ended; the app runs them off its main thread, one at a
// time.
//
// What root runs is root's: the command carries nothing of the caller's environment, every folder
// and file it makes gets its mode explicitly whatever the umask (folders 0755, the programs 0755,
// the job file 0644, all root's), and root runs only the copies it installed, in folders that no
// other account can change (checked before anything is asked: RootOwned). Through the password
// prompt it installs on this system itself only, the system root "/"
// (AdministratorPrompt::Result::otherSystemRoot).
//
// Failures are FanControlError::helper: "cancelled by user" when the password dialog was
// dismissed, `passwordRefused` when the password was not accepted, `noPasswordPrompt` when no password dialog can be shown on this system (no polkit
// running), `otherSystemRootPrompt` with the system root, "cannot install the fan helper: " or
// "cannot uninstall the fan helper: " and why root's folders are not root's alone, else
// "privileged install failed: " and the command's error output. A program that cannot be started
// throws std::system_error; a job file that cannot be written, the file error.
namespace HelperInstaller {

inline constexpr std::string_view noPasswordPrompt = "no password prompt (polkit) is running";
inline constexpr std::string_view passwordRefused = "the administrator's password was not accepted";
inline constexpr std::string_view otherSystemRootPrompt =
    "the fan helper is installed with the administrator's password only on this system itself, not below "
    "the system root ";

// Both the installed daemon and its job file exist (below the system root).
bool isInstalled();

// The daemon executable to install: the installed application's "Contents/Helpers/ostrel-helper"
// (OstrelInstall::installed: the running one when it is installed, else the first install found),
// else the running program's own, "ostrel-helper" beside it, then "../Helpers/ostrel-helper" from
// its folder (inside an app bundle, such as a build folder's). Absent when none is an executable
// file.
std::optional<std::filesystem::path> locateHelperBinary();

// The launchctl installed beside the helper's daemon: the one in the folder the helper lies in
// (its links resolved), else the one of its application folder ("Contents/MacOS/launchctl" for a
// helper in "Contents/Helpers"). Absent when neither is an executable file.
std::optional<std::filesystem::path> launchctlFor(const std::filesystem::path& helper);

// Installs helper as the daemon, with launchctlFor(helper), and starts it. The job names helper,
// with its links resolved, as the source the daemon updates itself from only when it lies in an
// installed application (OstrelInstall::inInstallFolder); a daemon installed from a build folder
// has none, and the daemon itself takes only a source that root alone can change (so a helper
// installed from a user's own install is updated by installing it again). Every step must
// succeed: the command stops at the first failing step and reports it (stopping an old job is
// allowed to fail: there may be none).
void install(const std::filesystem::path& helper);

// Stops the daemon and removes what its install and the daemon made: the daemon, its job file,
// the installed launchctl, the saved fan policies, the failsafe's hold, the socket, the lock and
// the log (with the part rotated out of it), then each of "/Library/Application Support/dev.ostrel",
// "/Library/Application Support", "/Library/LaunchDaemons", "/Library/PrivilegedHelperTools",
// "/Library" and our launchd's "/var/run/ostrel-launchd" that is left empty (a folder holding
// anything else stays). The launchctl of the installed application (launchctlFor of
// locateHelperBinary) is installed first when there is one, so that a daemon whose supervisor an
// earlier version started is stopped too.
void uninstall();

// The launchd job file (lines joined by "\n", none after the last): label, program arguments
// (binary, then "--source" and source when given; "&" and "<" escaped), the service name,
// RunAtLoad, KeepAlive and the log file as standard error.
std::string plist(const std::string& binary, const std::optional<std::string>& source);

// The shell commands install and uninstall run as root, with every path quoted by shellQuote.
std::string installCommand(const std::filesystem::path& helper, const std::filesystem::path& launchctl,
                           const std::filesystem::path& jobFile);
std::string uninstallCommand(const std::optional<std::filesystem::path>& launchctl);

// Runs one shell command as root and waits for it.
void runPrivileged(const std::string& command);

}  // namespace HelperInstaller
}  // namespace ostrel
