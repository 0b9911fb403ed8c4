/*
 * Gives each background task a thread of its own and forwards main-thread work to the loop under a
 * mutex, which close() also takes before cutting the link.
 */
#include "OstrelApp/Models/Support/ThreadTasks.h"

#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "Platform/Dispatch/LooseThreads.h"

namespace ostrel {

ThreadTasks::ThreadTasks(MonitorLoop& loop) : loop_(&loop) {}

void ThreadTasks::detached(std::function<void()> work) {
  LooseThreads::start(std::move(work));
}

void ThreadTasks::onMain(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (loop_ != nullptr) loop_->onMain(std::move(work));
}

void ThreadTasks::close() {
  std::lock_guard lock(mutex_);
  loop_ = nullptr;
}

}  // namespace ostrel
