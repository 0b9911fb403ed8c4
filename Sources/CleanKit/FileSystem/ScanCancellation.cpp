#include "CleanKit/FileSystem/ScanCancellation.h"

namespace ostrel {
namespace {

std::shared_ptr<ScanCancellation>& currentSlot() {
  thread_local std::shared_ptr<ScanCancellation> slot;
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
  return currentSlot();
}

bool ScanCancellation::currentIsCancelled() {
  const std::shared_ptr<ScanCancellation>& token = currentSlot();
  return token != nullptr && token->isCancelled();
}

void ScanCancellation::setCurrent(std::shared_ptr<ScanCancellation> token) {
  currentSlot() = std::move(token);
}

ScanCancellation::Binding::Binding(std::shared_ptr<ScanCancellation> token)
    : previous_(std::exchange(currentSlot(), std::move(token))) {}

ScanCancellation::Binding::~Binding() {
  currentSlot() = std::move(previous_);
}

}  // namespace ostrel
