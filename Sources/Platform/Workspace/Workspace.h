#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The running applications of the user's session, and the requests the system makes of them:
// quit, and open. An application is the main program of an application folder: a process of this
// user whose executable lies directly in "<name>.app/Contents/MacOS/" (helpers nested inside an
// application's folder are applications of their own folder).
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
    std::filesystem::path bundle;  // the ".app" folder
    bool operator==(const Application&) const = default;
  };

  virtual ~Workspace() = default;

  // In process id order; empty when the process list cannot be read.
  virtual std::vector<Application> runningApplications() = 0;
  // True when the request was delivered (the process existed and could be signalled).
  virtual bool terminate(const Application& application) = 0;
  // `completion` runs once, on a thread of its own, with whether the application was started.
  virtual void openApplication(const std::filesystem::path& bundle, std::function<void(bool)> completion) = 0;

  // This system's workspace, over SystemPaths::procRoot().
  static Workspace& shared();

  // The executable an application folder starts; empty when the folder has none.
  static std::filesystem::path executableOf(const std::filesystem::path& bundle);
  // The application folder of an executable that lies directly in "<name>.app/Contents/MacOS/";
  // empty for any other path.
  static std::filesystem::path bundleOf(const std::filesystem::path& executable);
};

}  // namespace ostrel
