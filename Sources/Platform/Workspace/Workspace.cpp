#include "Platform/Workspace/Workspace.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/Dispatch/LooseThreads.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/NewProcesses.h"
#include "Platform/SystemPaths.h"

namespace ostrel {
namespace {

// "CFBundleExecutable" of the folder's Info.plist: none when it names none, empty when it names
// something other than a file of the folder's "MacOS".
std::optional<std::string> bundleExecutableName(const std::filesystem::path& bundle) {
  const auto values = BundleInfo::strings(bundle);
  if (!values || !values->contains("CFBundleExecutable")) return std::nullopt;
  const std::string& name = values->at("CFBundleExecutable");
  if (name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
  return name;
}

// The install folder of the browser whose main program runs `executable` as process `pid`;
// empty for a browser's helper and for any other program.
std::filesystem::path browserFolderOf(const std::string& executable, std::int32_t pid) {
  if (!BrowserInstall::installOf(executable) || BrowserInstall::isHelper(BrowserInstall::arguments(pid)))
    return {};
  return Workspace::applicationOf(executable)->folder;
}

// The application folder whose main program process `pid` (listed in `proc`) runs: none for
// another user's process and for a program of no application.
std::filesystem::path applicationFolderOf(const std::filesystem::path& proc, std::int32_t pid) {
  const auto executable = ownedProgram(proc, pid, ::getuid());
  if (!executable) return {};
  auto bundle = Workspace::bundleOf(*executable);
  if (bundle.empty()) bundle = browserFolderOf(*executable, pid);
  return bundle;
}

class LiveWorkspace final : public Workspace {
 public:
  // The memory page and the pulse list them whenever an application's process changed: what
  // each process runs is read only for the processes that are new since the last listing, or
  // that may run another program since (NewProcesses).
  std::vector<Application> runningApplications() override {
    const std::filesystem::path proc = SystemPaths::procRoot();
    const std::lock_guard lock(mutex_);
    processes_.look(proc, [&](std::int32_t pid) { return applicationFolderOf(proc, pid); });
    std::vector<Application> list;
    processes_.forEach([&](std::int32_t pid, const std::filesystem::path& bundle) {
      if (!bundle.empty()) list.push_back(Application{pid, bundle});
    });
    return list;
  }

  bool terminate(const Application& application) override {
    if (application.processIdentifier < 2) return false;
    return ::kill(application.processIdentifier, SIGTERM) == 0;
  }

  void openApplication(const std::filesystem::path& bundle, const std::vector<std::string>& arguments,
                       std::function<void(bool)> completion) override {
    LooseThreads::start([bundle, arguments, completion = std::move(completion)] {
      const auto executable = executableOf(bundle);
      if (executable.empty()) {
        completion(false);
        return;
      }
      std::vector<std::string> argv{executable.string()};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      completion(ChildProcess::startDetached(argv));
    });
  }

 private:
  std::mutex mutex_;
  NewProcesses<std::filesystem::path> processes_;
};

}  // namespace

Workspace& Workspace::shared() {
  static LiveWorkspace workspace;
  return workspace;
}

std::optional<Workspace::Identity> Workspace::applicationOf(std::string_view executable) {
  // The first ".app/" decides, so an application nested in another's folder joins the outer one.
  if (const size_t end = executable.find(".app/"); end != std::string_view::npos) {
    std::string folder = std::string(executable.substr(0, end)) + ".app";
    std::string name = std::filesystem::path(folder).stem().string();
    return Identity{std::move(folder), std::move(name)};
  }
  if (const auto installed = BrowserInstall::installOf(executable))
    return Identity{installed->executable.parent_path().string(), installed->browser->app};
  return std::nullopt;
}

std::filesystem::path Workspace::executableOf(const std::filesystem::path& bundle) {
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().string());
  for (const auto& browser : BrowserInstall::known()) {
    for (const auto& path : browser.executables) {
      const auto executable = SystemPaths::system(path);
      if (executable.parent_path() == bundle)
        return files.executable(executable.string()) ? executable : std::filesystem::path();
    }
  }
  // An application folder on a share that may not answer has no program (UserFiles): neither its
  // Info.plist nor the program is asked.
  if (!files.mayAsk(bundle.string())) return {};
  const std::filesystem::path programs = bundle / "Contents/MacOS";
  const auto named = bundleExecutableName(bundle);
  if (named && named->empty()) return {};
  const auto executable = programs / (named ? *named : bundle.filename().replace_extension().string());
  return files.executable(executable.string()) ? executable : std::filesystem::path();
}

std::filesystem::path Workspace::bundleOf(const std::filesystem::path& executable) {
  const std::filesystem::path programs = executable.parent_path();
  const std::filesystem::path contents = programs.parent_path();
  const std::filesystem::path bundle = contents.parent_path();
  if (programs.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
    return {};
  return bundle;
}

}  // namespace ostrel
