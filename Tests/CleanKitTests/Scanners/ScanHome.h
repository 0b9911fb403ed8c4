#pragma once

#include "../TempTree.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Scanners/ScanContext.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/ScopedVariable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace ostrel::testing {

// A home folder and a system root in a temporary folder for the scanners, with English texts.
//
// Ages are modification times: this system sets a file's status-change time to the moment it was
// made, so the fixture switches off FS's counting of status changes while it lives; otherwise
// every fixture file would look brand new.
class ScanHome {
 public:
  ScanHome()
      : home(tree.folder("home")),
        root(tree.folder("root")),
        scope_(std::in_place, SystemPaths::Scope::Roots{.root = root, .home = home}),
        countedStatusChanges_(FS::countsStatusChanges) {
    FS::countsStatusChanges = false;
    L10n::setOverride(Language::english);
  }
  ~ScanHome() {
    FS::countsStatusChanges = countedStatusChanges_;
    L10n::setOverride(std::nullopt);
  }
  ScanHome(const ScanHome&) = delete;
  ScanHome& operator=(const ScanHome&) = delete;

  // A context for the home folder: every category, 30 days, no processes, the clock's now.
  ScanContext context() const {
    ScanContext ctx;
    ctx.options.home = home;
    ctx.options.olderThanDays = 30;
    ctx.options.projectRoots = {};
    ctx.options.discoverProjectRoots = false;
    ctx.options.categories = std::set<CleanCategory>(allCleanCategories.begin(), allCleanCategories.end());
    ctx.now = now;
    return ctx;
  }

  // A file of `bytes` bytes below the home folder (written out, so it occupies its blocks).
  std::string file(const std::string& relative, size_t bytes = 100) const {
    return tree.file("home/" + relative, std::string(bytes, 'x'));
  }
  std::string folder(const std::string& relative) const { return tree.folder("home/" + relative); }

  // A file below the home folder that occupies `bytes` of disk without being written out.
  std::string allocate(const std::string& relative, off_t bytes) const {
    const std::string path = tree.file("home/" + relative, "");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::posix_fallocate(fd, 0, bytes);
      ::close(fd);
    }
    return path;
  }

  // Sets the modification time of the path and of everything below it to `seconds` before now.
  void age(const std::string& path, double seconds) const {
    const long long when = static_cast<long long>(secondsSince1970(now) - seconds);
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
      for (auto it = std::filesystem::recursive_directory_iterator(path, error);
           !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        TempTree::setTime(it->path().string(), when);
      }
    }
    TempTree::setTime(path, when);
  }

  // Makes the home the login's own for the rest of the test: HOME names it and nothing moves it,
  // so this process's environment (its XDG and tools' variables) speaks of it. Otherwise the
  // fixture's home is another home, as with OSTREL_HOME.
  void asLogin() {
    loginHome_.emplace("HOME", home);
    movedHome_.emplace("OSTREL_HOME", ScopedVariable::unset);
    scope_.reset();
    scope_.emplace(SystemPaths::Scope::Roots{.root = root});
  }

  static constexpr double day = 86'400;

  TempTree tree;
  std::string home;
  std::string root;
  // Whole seconds, as file times and the tools' dates are written.
  Date now = IsoDate::fromSeconds(IsoDate::seconds(std::chrono::system_clock::now()));

 private:
  std::optional<ScopedVariable> loginHome_;
  std::optional<ScopedVariable> movedHome_;
  std::optional<SystemPaths::Scope> scope_;
  bool countedStatusChanges_;
};

}  // namespace ostrel::testing
