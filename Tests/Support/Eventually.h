#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ostrel::testing {

// Waits for another process (a daemon, launchd, a simulated fan) to bring something about:
// polls the condition until it holds, false after a generous bound. Never a timing assertion.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration bound = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ostrel::testing
