#include "Platform/Workspace/Workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <thread>

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/SystemPaths.h"

namespace ostrel {
namespace {

std::optional<std::int32_t> pidOf(const char* name) {
  std::int32_t pid = 0;
  const char* end = name + std::char_traits<char>::length(name);
  const auto [stop, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || stop != end || pid < 1) return std::nullopt;
  return pid;
}

// "CFBundleExecutable" of the folder's Info.plist: none when it names none, empty when it names
// something other than a file of the folder's "MacOS".
std::optional<std::string> bundleExecutableName(const std::filesystem::path& bundle) {
  const auto values = BundleInfo::strings(bundle);
  if (!values || !values->contains("CFBundleExecutable")) return std::nullopt;
  const std::string& name = values->at("CFBundleExecutable");
  if (name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
  return name;
}

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts the program detached: a child starts a new session and forks the program, so that the
// program is nobody's child here and outlives the caller. A pipe closed on exec tells whether the
// exec succeeded.
bool startDetached(const std::filesystem::path& executable) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      // The program starts with no signal ignored or blocked, whatever the caller had.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
      const std::string path = executable.string();
      char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
      ::execv(path.c_str(), argv);
      const int error = errno;
      [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(program < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t count = 0;
  do {
    count = ::read(report[0], &error, sizeof error);
  } while (count < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && count == 0;
}

// The install folder of the browser whose main program runs `executable` as process `pid`;
// empty for a browser's helper and for any other program.
std::filesystem::path browserFolderOf(const std::string& executable, std::int32_t pid) {
  if (!BrowserInstall::installOf(executable) || BrowserInstall::isHelper(BrowserInstall::arguments(pid)))
    return {};
  return Workspace::applicationOf(executable)->folder;
}

class LiveWorkspace final : public Workspace {
 public:
  std::vector<Application> runningApplications() override {
    std::vector<Application> list;
    const std::filesystem::path proc = SystemPaths::procRoot();
    DIR* folder = ::opendir(proc.c_str());
    if (folder == nullptr) return list;
    const uid_t user = ::getuid();
    while (const dirent* entry = ::readdir(folder)) {
      const auto pid = pidOf(entry->d_name);
      if (!pid) continue;
      struct stat info {};
      const std::filesystem::path process = proc / entry->d_name;
      if (::stat(process.c_str(), &info) != 0 || info.st_uid != user) continue;
      std::error_code error;
      const auto executable = std::filesystem::read_symlink(process / "exe", error);
      if (error) continue;
      auto bundle = bundleOf(executable);
      if (bundle.empty()) bundle = browserFolderOf(executable.string(), *pid);
      if (!bundle.empty()) list.push_back(Application{*pid, std::move(bundle)});
    }
    ::closedir(folder);
    std::sort(list.begin(), list.end(), [](const Application& a, const Application& b) {
      return a.processIdentifier < b.processIdentifier;
    });
    return list;
  }

  bool terminate(const Application& application) override {
    if (application.processIdentifier < 2) return false;
    return ::kill(application.processIdentifier, SIGTERM) == 0;
  }

  void openApplication(const std::filesystem::path& bundle, std::function<void(bool)> completion) override {
    std::thread([bundle, completion = std::move(completion)] {
      const auto executable = executableOf(bundle);
      completion(!executable.empty() && startDetached(executable));
    }).detach();
  }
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
  for (const auto& browser : BrowserInstall::known()) {
    for (const auto& path : browser.executables) {
      const auto executable = SystemPaths::system(path);
      if (executable.parent_path() == bundle)
        return isExecutableFile(executable) ? executable : std::filesystem::path();
    }
  }
  const std::filesystem::path programs = bundle / "Contents/MacOS";
  const auto named = bundleExecutableName(bundle);
  if (named && named->empty()) return {};
  const auto executable = programs / (named ? *named : bundle.filename().replace_extension().string());
  return isExecutableFile(executable) ? executable : std::filesystem::path();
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
