#include "Platform/Dispatch/OperationQueue.h"

#include "Platform/Dispatch/LooseThreads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// Linux keeps a nice value and an I/O priority per thread; raising the nice value and choosing
// the idle I/O class need no privilege. Failures leave the thread at the caller's priority.
void lowerThisThread(OperationQueue::QualityOfService quality) {
  if (quality == OperationQueue::QualityOfService::userInitiated) return;
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  const bool background = quality == OperationQueue::QualityOfService::background;
  const int wanted = background ? 19 : std::min(19, now + 4);
  if (wanted > now) ::setpriority(PRIO_PROCESS, thread, wanted);
  if (background) {
    constexpr int ioprioWhoProcess = 1;
    constexpr int ioprioClassIdle = 3;
    constexpr int ioprioClassShift = 13;
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, static_cast<int>(thread),
              ioprioClassIdle << ioprioClassShift);
  }
}

}  // namespace

struct OperationQueue::State {
  State(int width, QualityOfService quality) : width(std::max(1, width)), quality(quality) {}

  // Runs operations until the queue stops; `self` keeps the state for as long as the worker runs.
  static void work(const std::shared_ptr<State>& self);

  const int width;
  const QualityOfService quality;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> pending;
  std::size_t running = 0;
  std::size_t waiting = 0;  // workers waiting for an operation
  bool stopping = false;  // ended by the destructor, or abandoned (then nobody joins the workers)
  std::vector<std::thread> workers;
};

void OperationQueue::State::work(const std::shared_ptr<State>& self) {
  State& state = *self;
  lowerThisThread(state.quality);
  std::unique_lock lock(state.mutex);
  for (;;) {
    ++state.waiting;
    state.wake.wait(lock, [&] { return state.stopping || !state.pending.empty(); });
    --state.waiting;
    if (state.pending.empty()) return;  // stopping
    std::function<void()> operation = std::move(state.pending.front());
    state.pending.pop_front();
    ++state.running;
    lock.unlock();
    operation();
    operation = nullptr;
    lock.lock();
    --state.running;
    // Also a wait that may give up asks again whenever an operation ends.
    state.idle.notify_all();
  }
}

OperationQueue::OperationQueue(int maxConcurrentOperations, QualityOfService quality)
    : state_(std::make_shared<State>(maxConcurrentOperations, quality)) {}

OperationQueue::~OperationQueue() {
  std::vector<std::thread> workers;
  {
    std::unique_lock lock(state_->mutex);
    if (state_->stopping) return;  // abandoned
    state_->idle.wait(lock, [this] { return state_->pending.empty() && state_->running == 0; });
    state_->stopping = true;
    workers.swap(state_->workers);
  }
  state_->wake.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void OperationQueue::add(std::function<void()> operation) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  state_->pending.push_back(std::move(operation));
  if (state_->waiting == 0 && state_->workers.size() < static_cast<std::size_t>(state_->width)) {
    // Counted while it runs: once the queue is abandoned nobody joins it.
    state_->workers.emplace_back([state = state_, counted = LooseThreads::Counted()]() mutable {
      const LooseThreads::Counted held = std::move(counted);
      State::work(state);
      state = nullptr;
    });
  } else {
    state_->wake.notify_one();
  }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  waitUntilAllOperationsAreFinished([] { return false; });
}

bool OperationQueue::waitUntilAllOperationsAreFinished(const std::function<bool()>& giveUp) {
  std::unique_lock lock(state_->mutex);
  const auto finished = [this] { return state_->pending.empty() && state_->running == 0; };
  state_->idle.wait(lock, [&] { return finished() || giveUp(); });
  return finished();
}

void OperationQueue::wake() {
  std::lock_guard lock(state_->mutex);
  state_->idle.notify_all();
}

void OperationQueue::abandon() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->stopping = true;
    dropped.swap(state_->pending);
    for (std::thread& worker : state_->workers) worker.detach();
    state_->workers.clear();
    state_->idle.notify_all();
  }
  state_->wake.notify_all();
}

int OperationQueue::maxConcurrentOperations() const {
  return state_->width;
}

}  // namespace ostrel
