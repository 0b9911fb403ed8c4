#pragma once

#include <cstdint>
#include <mutex>

namespace ostrel::ChromeInspector {

// The count of finished measurements that a round's measuring threads share: each takes the next
// value once, so the values handed to progress are 1 to total, each exactly once.
struct Counter {
  std::mutex lock;
  std::int64_t n = 0;

  std::int64_t next() {
    std::lock_guard guard(lock);
    return ++n;
  }
};

}  // namespace ostrel::ChromeInspector
