#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Where the Chromium-family browsers live on this machine, standing in for their application
// bundles. A browser named as an application ("Google Chrome", "Chromium") runs here either from
// a bundle laid out as the platform does it (".../Chromium.app/Contents/MacOS/Chromium", the
// layout tests build under a temporary root) or from its Linux install folder, where its main
// program and all its helper processes share one executable and the helpers carry a "--type="
// option. A browser keeps its data in the folder named by "--user-data-dir=", else in its
// default folder, which it places from its own environment (configFolder).
namespace BrowserInstall {

struct Browser {
  std::string app;                       // "Chromium"
  std::vector<std::string> executables;  // "/usr/lib/chromium/chromium"
  std::string defaultData;               // relative to the home folder: ".config/chromium"
  std::string command;                   // what starts it from a terminal: "chromium"
};

// Every browser this machine knows how to find, by application name, Google Chrome first.
const std::vector<Browser>& known();

// Whether `app` is one of the known browsers, by exact name ("google chrome" is not).
bool isKnown(std::string_view app);

// The application name of the known browser that `text` names with its letters in any case
// ("chromium", "GOOGLE CHROME" name "Chromium", "Google Chrome"); none for any other text.
std::optional<std::string> named(std::string_view text);

// The browser a user of this machine means by "the browser": the first known one running for
// the home in use (runningApps of SystemPaths::home()), else the first with an installed
// executable (below SystemPaths::root()); "Google Chrome" when none is installed either.
std::string preferredApp();

// A browser's Linux executable, as installed on this machine.
struct Installed {
  const Browser* browser = nullptr;
  std::filesystem::path executable;  // below SystemPaths::root()
};

// The known browser whose Linux executable `executable` is (each taken below
// SystemPaths::root()), else none. A program whose file was replaced while it ran (a package
// upgrade) shows its old path marked " (deleted)", and still counts as that browser.
std::optional<Installed> installOf(std::string_view executable);

// The words of a command line that a browser helper rewrote into one text. A helper started
// through the zygote replaces its arguments with a single string, options separated by spaces:
//
//   /usr/lib/chromium/chromium --type=renderer --user-data-dir=/home/a/My Data --lang=en-US
//
// That text is split again before each " --" and before each one-dash option with a value
// (" -remote-debugging-port=9222", which the browser reads like "--"), so an option keeps the
// spaces of its value. Empty when `arguments` is not such a text (anything but a single argument
// holding such a separator).
std::vector<std::string> rewrittenWords(const std::vector<std::string>& arguments);

// Whether the process is one of a browser's helpers rather than its main program: an argument
// (or a word of a rewritten command line) names its kind with "--type=".
bool isHelper(const std::vector<std::string>& arguments);

// The folder below which the browser of process `pid` keeps its default data folder when it was
// started without "--user-data-dir=", as the browser places it from its own environment:
// $CHROME_CONFIG_HOME, else $XDG_CONFIG_HOME, else "$HOME/.config" (an empty value counts as
// unset; without HOME, the home of the process's user in the password database). So a browser
// started with another HOME keeps its profile in that home, not in ours. Read from
// <proc>/<pid>/environ (SystemPaths::procRoot()), which the process's owner may read; none when
// it cannot be read (the process has ended, or it is another user's).
std::optional<std::filesystem::path> configFolder(std::int32_t pid);

// The data folder of `app` that process `pid` shows by the files it holds open in one of its
// profiles: of an open file "<data>/<profile>/..." whose "<data>" ends in the browser's own folder
// name (".../chromium", ".../BraveSoftware/Brave-Browser") and whose "<profile>" is a profile
// folder ("Default", "Profile 2", "Guest Profile", "System Profile"), that "<data>", the first met:
//
//   /proc/4242/fd/31 -> /home/u/.config/chromium/Default/History
//
// Read from <proc>/<pid>/fd (SystemPaths::procRoot()), whose links the process's owner may read;
// none when no such file is open (a browser still starting) or the links cannot be read.
std::optional<std::filesystem::path> openProfileFolder(std::string_view app, std::int32_t pid);

// Where the browser `app` that runs as process `pid`, started with `arguments`, keeps its data:
// the "--user-data-dir=" of its command line (dataFolder); else its default folder where its
// environment places it, when that names CHROME_CONFIG_HOME, XDG_CONFIG_HOME or HOME; else, where
// the environment names none of them (it cannot be read, or the browser wrote over it, as
// Chromium does when it retitles its process), the folder its open profile files show
// (openProfileFolder); else, with an environment that was read, the default folder in the home of
// the process's account; else the default folder in `home`. Absent for an unknown application.
std::optional<std::filesystem::path> processDataFolder(std::string_view app, std::int32_t pid,
                                                       const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& home);

// The browser's data folder for a process started with `arguments`: the "--user-data-dir="
// value (also inside a command line rewritten into one text, as `rewrittenWords` splits it, where
// the addresses the browser opens follow the last switch: the longest part of such a value before
// a space that is a folder),
// else the browser's default folder below `config` (the process's configFolder: ".../chromium"),
// or in `home` (".config/chromium") when that is not known. Absent for an unknown application.
std::optional<std::filesystem::path> dataFolder(
    std::string_view app, const std::vector<std::string>& arguments, const std::filesystem::path& home,
    const std::optional<std::filesystem::path>& config = std::nullopt);

// The data folder the browser `app` uses for the owner of `home`: that of its main program when
// exactly one runs for `home` (mainProcesses), else its default folder in `home`. This is where it
// keeps "DevToolsActivePort", "Local State" and its profiles. Absent for an unknown application.
std::optional<std::filesystem::path> currentDataFolder(std::string_view app, const std::filesystem::path& home);

// The DevTools port a browser's main program was told to listen on with
// "--remote-debugging-port=9222" (or "-remote-debugging-port=9222"), wherever it stands among the
// addresses and other switches, also inside a rewritten command line; a later one wins, and
// nothing after a "--" argument is a switch. A browser given a fixed port records it in no
// "DevToolsActivePort" and announces its address on that port only. None without the option, for
// port 0 (the browser picks a free port and records it in the port file) and for anything but a
// whole number from 1 to 65535. The browser reads no "--remote-debugging-port 9222": without "="
// the option has no value, and it opens "9222" as an address.
std::optional<std::uint16_t> debuggingPort(const std::vector<std::string>& arguments);

// Whether a process running `executable` with `arguments` is the main program of the browser
// `app` used by the owner of `home`: its bundle's executable (the path holds
// "/<app>.app/Contents/MacOS/"), or one of the browser's Linux executables (as `installOf` finds
// them) that is no helper and has its data folder inside `home`. Given the process's `pid`, a
// data folder the command line does not name is placed as processDataFolder places it (by the
// process's own environment, else by its open profile files), so the browser of another HOME is
// not taken for the one of `home`; without a pid, or when neither tells, it is taken to lie in
// `home`.
bool isMainProcess(std::string_view app, const std::string& executable,
                   const std::vector<std::string>& arguments, const std::filesystem::path& home,
                   std::optional<std::int32_t> pid = std::nullopt);

// The known browser whose main program this process is (as isMainProcess tells), if any.
std::optional<std::string> appOf(const std::string& executable, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& home,
                                 std::optional<std::int32_t> pid = std::nullopt);

// The calling user's processes (from SystemPaths::procRoot()) that are the main program of
// `app` for `home`, each placed as processDataFolder places it, in pid order. A child the
// browser has just forked, still showing its parent's program and command line, is part of that
// browser and not counted.
std::vector<std::int32_t> mainProcesses(std::string_view app, const std::filesystem::path& home);

// The calling user's main programs of `app` (its Linux executables, no helper) that were started
// with remote debugging ("--remote-debugging-port=", also in a rewritten command line) and keep
// their data outside `home` (processDataFolder), in pid order: the browser a user started for
// another home, which a run over `home` does not measure.
std::vector<std::int32_t> debuggedElsewhere(std::string_view app, const std::filesystem::path& home);

// Whether a browser's command line asks for remote debugging: a "--remote-debugging-port=" switch
// (or one dash), whatever its value, also inside a rewritten command line.
bool asksForDebugging(const std::vector<std::string>& arguments);

// The known browsers whose main program runs for `home` (as mainProcesses finds them), each once,
// in the order their processes are met.
std::vector<std::string> runningApps(const std::filesystem::path& home);

// The arguments a process was started with (its cmdline, split at NUL); empty when unreadable.
std::vector<std::string> arguments(std::int32_t pid);

}  // namespace BrowserInstall
}  // namespace ostrel
