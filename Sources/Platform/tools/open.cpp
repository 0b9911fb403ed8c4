// open: hands addresses to a Chromium-family browser of this machine, standing in for the
// platform's tool of that name as the browser inspection uses it.
//
//   open -a <Application> [address ...]
//
// When the browser runs (its main process for the user's home folder), each address opens as a
// new tab through the browser's DevTools connection; when it does not, the browser is started
// with the addresses and left running on its own. Exits 0 once the addresses are handed over;
// 1 when the application is unknown or cannot take them, 2 on bad arguments.
#include "browser/DevToolsLink.h"

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage(const char* problem) {
  std::fprintf(stderr, "open: %s\nusage: open -a <application> [address ...]\n", problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "-a") return usage("an application must be named with -a");
  const std::string app = argv[2];
  const std::vector<std::string> addresses(argv + 3, argv + argc);

  const ostrel::BrowserInstall::Browser* browser = nullptr;
  for (const auto& known : ostrel::BrowserInstall::known()) {
    if (known.app == app) browser = &known;
  }
  if (!browser) {
    std::fprintf(stderr, "Unable to find application named '%s'\n", app.c_str());
    return 1;
  }

  const auto home = ostrel::SystemPaths::home();
  try {
    if (const auto pid = ostrel::DevToolsLink::mainProcess(app, home)) {
      ostrel::DevToolsLink link(app, *pid, home);
      for (const auto& address : addresses) link.call("Target.createTarget", {{"url", address}});
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "open: %s\n", error.what());
    return 1;
  }

  const ostrel::UserFiles files(home.string());
  for (const auto& executable : browser->executables) {
    if (!files.executable(executable)) continue;
    std::vector<std::string> command{executable};
    command.insert(command.end(), addresses.begin(), addresses.end());
    if (ostrel::ChildProcess::startDetached(command)) return 0;
  }
  std::fprintf(stderr, "open: %s is not installed\n", app.c_str());
  return 1;
}
