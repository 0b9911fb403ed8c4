/*
 * Keeps one process-wide atomic count of detached threads, which Counted objects raise and lower
 * and finish() reads to choose how the process ends.
 */
#include "Platform/Dispatch/LooseThreads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>

namespace ostrel::LooseThreads {
namespace {

// Never destroyed: a counted thread still reads it while the process ends.
std::atomic<std::size_t>& counter() {
  static auto* count = new std::atomic<std::size_t>(0);
  return *count;
}

}  // namespace

void start(std::function<void()> work) {
  std::thread([work = std::move(work), counted = Counted()]() mutable {
    const Counted held = std::move(counted);
    work();
    // Frees what work captured while held still counts this thread; the closure itself outlives
    // held.
    work = nullptr;
  }).detach();
}

Counted::Counted() {
  counter().fetch_add(1);
}

Counted::~Counted() {
  if (counts_) counter().fetch_sub(1);
}

// Clearing the source's flag pairs each increment with one decrement, however often the object
// moves.
Counted::Counted(Counted&& other) noexcept : counts_(std::exchange(other.counts_, false)) {}

std::size_t running() {
  return counter().load();
}

int finish(int status) {
  if (running() == 0) return status;
  // _Exit runs no static destructors or exit handlers, so buffered output is written out first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace ostrel::LooseThreads
