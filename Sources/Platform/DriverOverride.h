#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

// Replaces the process's implementation of one platform interface for the lifetime of the object
// (innermost wins), so a test can put a fake in place of the simulated machine:
//
//   DriverOverride<SMCDriver> fake(std::make_shared<CountingDriver>());
//
// `installed()` is nothing when no override is active (the interface then uses its default); an
// override holding an empty pointer stands for a machine without that device.
template <class Interface>
class DriverOverride {
 public:
  explicit DriverOverride(std::shared_ptr<Interface> replacement) : previous_(swapIn(std::move(replacement))) {}
  ~DriverOverride() {
    std::lock_guard lock(mutex());
    slot() = previous_;
  }
  DriverOverride(const DriverOverride&) = delete;
  DriverOverride& operator=(const DriverOverride&) = delete;

  static std::optional<std::shared_ptr<Interface>> installed() {
    std::lock_guard lock(mutex());
    return slot();
  }

 private:
  // Puts the replacement in place and gives back what it replaces, under the lock.
  static std::optional<std::shared_ptr<Interface>> swapIn(std::shared_ptr<Interface> replacement) {
    std::lock_guard lock(mutex());
    return std::exchange(slot(), std::optional(std::move(replacement)));
  }
  static std::optional<std::shared_ptr<Interface>>& slot() {
    static std::optional<std::shared_ptr<Interface>> value;
    return value;
  }
  static std::mutex& mutex() {
    static std::mutex value;
    return value;
  }

  std::optional<std::shared_ptr<Interface>> previous_;
};

}  // namespace ostrel
