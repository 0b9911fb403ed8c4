#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The running applications of the user's session, and the requests the system makes of them:
// quit, and open. An application is the main program of an application folder: a process of this
// user whose executable lies directly in "<name>.app/Contents/MacOS/" (helpers nested inside an
// application's folder are applications of their own folder).
//
// Linux installs the Chromium-family browsers not as application folders but as a folder of
// programs ("/usr/lib/chromium", "/opt/google/chrome"), whose one executable runs the browser
// and, started again with "--type=", each of its helpers. Such an install folder stands for the
// browser's application folder here: its application is the browser's main program (the process
// of its executable that is no helper), and it is known by the browser's application name.
//
// On this system an application is asked to quit with SIGTERM, the request a Linux program
// receives from its session when asked to end (it may save first, or ignore it); the caller
// confirms the process's identity right before asking. An application folder is opened by
// starting its executable (Info.plist's CFBundleExecutable, else the executable named after the
// folder) as a process of its own session, detached from the caller.
class Workspace {
 public:
  struct Application {
    std::int32_t processIdentifier = 0;
    std::filesystem::path bundle;  // the ".app" folder, or a browser's install folder
    bool operator==(const Application&) const = default;
  };

  // The application a program belongs to, as the user knows it.
  struct Identity {
    std::string folder;  // "/Applications/Google Chrome.app", "/opt/google/chrome"
    std::string name;    // "Google Chrome"
    bool operator==(const Identity&) const = default;
  };

  virtual ~Workspace() = default;

  // In process id order; empty when the process list cannot be read.
  virtual std::vector<Application> runningApplications() = 0;
  // True when the request was delivered (the process existed and could be signalled).
  virtual bool terminate(const Application& application) = 0;
  // `completion` runs once, on a thread of its own, with whether the application was started.
  // `arguments` follow the executable, each one argument as given (no shell reads them).
  virtual void openApplication(const std::filesystem::path& bundle, const std::vector<std::string>& arguments,
                               std::function<void(bool)> completion) = 0;

  // This system's workspace, over SystemPaths::procRoot().
  static Workspace& shared();

  // The application whose program `executable` is; none for a program of no application.
  // - Inside an application folder: the outermost one (the path up to its first ".app/"), named
  //   after the folder without ".app", so helpers nested in an application's folder join it.
  // - One of a known browser's Linux executables (BrowserInstall::installOf, so also one
  //   replaced while it runs): the folder holding it, named with the browser's application name
  //   ("/usr/lib/chromium/chromium" → "/usr/lib/chromium", "Chromium"). The browser's helpers
  //   run the same executable, so they join it as well.
  static std::optional<Identity> applicationOf(std::string_view executable);

  // The executable an application folder starts: an application folder's own (see above), or
  // the browser executable a browser's install folder holds; empty when the folder has none.
  static std::filesystem::path executableOf(const std::filesystem::path& bundle);
  // The application folder of an executable that lies directly in "<name>.app/Contents/MacOS/";
  // empty for any other path.
  static std::filesystem::path bundleOf(const std::filesystem::path& executable);
};

}  // namespace ostrel
