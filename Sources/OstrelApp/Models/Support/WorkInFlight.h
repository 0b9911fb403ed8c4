#pragma once

#include <functional>
#include <memory>

namespace ostrel {

// Background work that has started on some thread and not ended yet, so that its owner can wait
// for it when it goes: a model, or a page that reads files off the window's thread, must not leave
// work of its own running into the application's shutdown. Work that was handed to a queue and
// has not started is not counted; the owner makes it do nothing (a stop flag it checks) instead.
class WorkInFlight {
 public:
  WorkInFlight();
  // `work`, counted as in flight while it runs. The wrapper holds what it counts in, so it may
  // outlive this object.
  std::function<void()> tracked(std::function<void()> work) const;
  // Waits until no counted work runs on any thread but the caller's (work running on the caller's
  // thread, a test's queue drained there, cannot be waited for).
  void waitForOthers() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
