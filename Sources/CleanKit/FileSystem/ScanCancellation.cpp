/*
 * Keeps a stop flag that threads can share, and one slot per thread naming the token of the job
 * running there. A Binding swaps its token into the slot and later puts the earlier one back, so
 * nested bindings must end in reverse order, on the thread that made them.
 */
#include "CleanKit/FileSystem/ScanCancellation.h"

#include <utility>

namespace ostrel {
namespace {

std::shared_ptr<ScanCancellation>& currentSlot() {
  // Each thread starts with an empty slot, so a new worker sees no token until one is bound there.
  thread_local std::shared_ptr<ScanCancellation> slot;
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
