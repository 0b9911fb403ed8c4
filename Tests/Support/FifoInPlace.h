#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <utility>

namespace ostrel::testing {

// Puts a FIFO at `path` (no program writes to it) and runs `read`, which reads whatever is there,
// on a thread of its own. True when it returned without a writer ever coming. A reader that opens
// the FIFO as it would open a file waits for a writer for ever: after a bound that only caps such
// a hang, an empty regular file takes the FIFO's place and the FIFO is opened for writing and
// closed again, which lets the waiting reader (and any that opens the path again) go on, so the
// test fails rather than hangs.
template <class Read>
bool returnsWithAFifoInPlace(const std::filesystem::path& path, Read&& read) {
  std::filesystem::create_directories(path.parent_path());
  if (::mkfifo(path.c_str(), 0644) != 0) return false;
  auto reading = std::async(std::launch::async, std::forward<Read>(read));
  if (reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    reading.get();
    return true;
  }
  // O_RDWR never waits on a FIFO; closing it gives the waiting reader an end of file.
  const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  auto empty = path;
  empty += ".empty";
  std::ofstream{empty};
  std::filesystem::rename(empty, path);
  if (writer >= 0) ::close(writer);
  reading.wait();
  return false;
}

}  // namespace ostrel::testing
