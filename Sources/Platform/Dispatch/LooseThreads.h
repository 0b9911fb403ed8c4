#pragma once

#include <cstddef>
#include <functional>

// Threads that nobody joins: background work started on a detached thread, and a queue's worker
// left to an operation that may wait in the kernel for ever (OperationQueue::abandon). Such a
// thread may still run when main() returns, and the static objects destroyed then (tables,
// registries, the standard streams) may be what it reads next. So the process ends through
// finish(): while any of them may still run, it ends at once, its static objects left as they
// are; otherwise it returns as usual.
namespace ostrel::LooseThreads {

// Runs `work` on a thread of its own, detached, counted until `work` and what it holds are gone.
void start(std::function<void()> work);

// Counts one thread while the object lives. Made before the thread is started and moved into its
// body, where it is the first object made, so that the count holds from before the thread runs
// until everything its body made is gone. A moved-from object counts nothing.
class Counted {
 public:
  Counted();
  ~Counted();
  Counted(Counted&& other) noexcept;
  Counted& operator=(Counted&&) = delete;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  bool counts_ = true;
};

// Threads counted now.
std::size_t running();

// What main() returns: `status` when no counted thread runs; otherwise the standard streams are
// flushed and the process ends now with `status`, without destroying its static objects.
int finish(int status);

}  // namespace ostrel::LooseThreads
