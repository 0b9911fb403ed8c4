#include "CleanKit/FileSystem/ScanCancellation.h"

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
  std::lock_guard guard(lock_);
  cancelled_ = true;
}

bool ScanCancellation::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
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
