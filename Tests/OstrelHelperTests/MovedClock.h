#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace ostrel::testing {

// A clock for the checks' limits that the test moves on: the time that passes, and as much more
// as the test says. Copies of clock() share it, on any thread.
class MovedClock {
 public:
  std::function<std::chrono::steady_clock::time_point()> clock() const {
    return [moved = moved_] {
      return std::chrono::steady_clock::now() + std::chrono::nanoseconds(moved->load());
    };
  }
  void advance(std::chrono::nanoseconds by) { *moved_ += by.count(); }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> moved_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace ostrel::testing
