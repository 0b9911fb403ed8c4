#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel::testing {

// The test program's resident memory in bytes, as /proc/self/status says under `key` ("VmRSS:",
// or "VmHWM:" for its peak).
inline std::int64_t residentBytes(const char* key = "VmRSS:") {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      std::int64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

// Runs `work` and returns by how much the test program's resident memory peaked above what it was
// before (its peak is reset first; where that is not allowed, by how much it grew). A watchdog on a thread of
// its own ends the whole program with a message when the work has not returned within `hang`, or when the
// resident memory grows by more than `memory` meanwhile: a reader that waits for ever, or reads without end,
// then fails its test rather than hanging it or filling the machine. The bound on time only caps such a hang;
// it is far above what any work that ends takes on a loaded machine.
template <class Work>
std::int64_t peakGrowthOf(const std::string& what, Work&& work, std::int64_t memory,
                          std::chrono::seconds hang = std::chrono::seconds(120)) {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush;  // the peak starts again from here
  const bool peakReset = static_cast<bool>(clear);
  const std::int64_t before = residentBytes();
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread watchdog([&] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    while (!changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      const char* reason = nullptr;
      if (residentBytes() - before > memory) reason = "its memory grew past the bound";
      if (std::chrono::steady_clock::now() - start > hang) reason = "it did not end";
      if (reason != nullptr) {
        std::fprintf(stderr, "%s: %s\n", what.c_str(), reason);
        std::fflush(stderr);
        _exit(1);
      }
    }
  });
  work();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_one();
  watchdog.join();
  // Where the peak cannot be reset, what stays resident after the work stands for it.
  return residentBytes(peakReset ? "VmHWM:" : "VmRSS:") - before;
}

}  // namespace ostrel::testing
