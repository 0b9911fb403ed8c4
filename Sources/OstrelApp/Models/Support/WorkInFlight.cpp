/*
 * Counts running work by thread id in a state that the owner and its wrappers share: a wrapper
 * enters its thread before the work and leaves it afterwards, waking waitForOthers().
 */
#include "OstrelApp/Models/Support/WorkInFlight.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace ostrel {

struct WorkInFlight::State {
  std::mutex mutex;
  std::condition_variable ended;
  std::multiset<std::thread::id> running;  // the threads of the work started and not ended
};

WorkInFlight::WorkInFlight() : state_(std::make_shared<State>()) {}

std::function<void()> WorkInFlight::tracked(std::function<void()> work) const {
  return [state = state_, work = std::move(work)] {
    {
      std::lock_guard lock(state->mutex);
      state->running.insert(std::this_thread::get_id());
    }
    // A destructor does the leaving, so work that ends by an exception is uncounted too.
    struct Leave {
      State& state;
      ~Leave() {
        {
          std::lock_guard lock(state.mutex);
          // Erases a single entry through its iterator: erasing by value would also uncount an
          // outer tracked task still running on this thread.
          state.running.erase(state.running.find(std::this_thread::get_id()));
        }
        state.ended.notify_all();
      }
    } leave{*state};
    work();
  };
}

void WorkInFlight::waitForOthers() const {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [&] {
    return std::all_of(state_->running.begin(), state_->running.end(),
                       [&](const std::thread::id& thread) { return thread == self; });
  });
}

}  // namespace ostrel
