#include "CleanKit/FileSystem/ScanCancellation.h"

#include <mutex>

namespace ostrel {
namespace {

std::mutex& currentLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<ScanCancellation>& currentSlot() {
  static std::shared_ptr<ScanCancellation> slot;
  return slot;
}

}  // namespace

void ScanCancellation::cancel() {
  cancelled_.store(true, std::memory_order_release);
}

bool ScanCancellation::isCancelled() const {
  return cancelled_.load(std::memory_order_acquire);
}

std::shared_ptr<ScanCancellation> ScanCancellation::current() {
  std::lock_guard guard(currentLock());
  return currentSlot();
}

void ScanCancellation::setCurrent(std::shared_ptr<ScanCancellation> token) {
  std::lock_guard guard(currentLock());
  currentSlot() = std::move(token);
}

}  // namespace ostrel
