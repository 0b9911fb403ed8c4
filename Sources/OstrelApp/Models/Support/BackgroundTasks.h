#pragma once

#include <functional>

namespace ostrel {

// Where a page model's work runs: each slow step (listing, measuring, planning, moving to the
// Trash, a browser check) on a thread of its own, and every merge of its result on the main
// thread. The application composes threads over its main loop; tests hand in queues they drain.
class BackgroundTasks {
 public:
  virtual ~BackgroundTasks() = default;
  // Runs blocking work off the main thread; it must not touch a model (it posts to `onMain`).
  virtual void detached(std::function<void()> work) = 0;
  // Runs work on the main thread, after what is already queued there. Callable from any thread.
  virtual void onMain(std::function<void()> work) = 0;
};

}  // namespace ostrel
