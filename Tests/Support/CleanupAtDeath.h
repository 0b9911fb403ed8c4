#pragma once

#include "Platform/Process/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::testing {

// What a test started outside its own process tree (a job under our launchd, which detaches from
// its caller) would outlive the test program were it killed (by CTest at its time-out, say), and
// run on for good. This starts a detached watcher that waits on a pipe only this program can
// write to: when the pipe closes without a word, the program died, and the watcher runs `command`
// (the job's bootout) and removes `folder`. When the guard goes in the ordinary way it tells the
// watcher so, and the watcher leaves without doing anything.
class CleanupAtDeath {
 public:
  CleanupAtDeath(const std::vector<std::string>& command, const std::filesystem::path& folder) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    writeEnd_ = ends[1];
    // The watcher inherits the read end only: the write end closes in every program started here.
    ::fcntl(ends[0], F_SETFD, 0);
    std::vector<std::string> watcher{
        "/bin/sh", "-c", "read -r word <&" + std::to_string(ends[0]) + " || { \"$@\"; rm -rf -- \"$0\"; }",
        folder.string()};
    watcher.insert(watcher.end(), command.begin(), command.end());
    ChildProcess::startDetached(watcher);
    ::close(ends[0]);
  }

  ~CleanupAtDeath() {
    if (writeEnd_ < 0) return;
    [[maybe_unused]] auto written = ::write(writeEnd_, "\n", 1);
    ::close(writeEnd_);
  }

  CleanupAtDeath(const CleanupAtDeath&) = delete;
  CleanupAtDeath& operator=(const CleanupAtDeath&) = delete;

 private:
  int writeEnd_ = -1;
};

}  // namespace ostrel::testing
