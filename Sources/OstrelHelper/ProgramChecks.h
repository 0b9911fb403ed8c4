#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace ostrel {

// Runs the one slow part of admitting a caller, reading its program whole to verify its signature,
// on threads of its own, so that the daemon's loop answers other callers meanwhile. The checks are
// queued per user and taken in turn between users, at most one of a user's at a time: a user whose
// callers bring programs that take long to read (large files, changed again and again) holds up
// its own callers only, never another user's, as long as a thread is left for that user.
class ProgramChecks {
 public:
  explicit ProgramChecks(std::size_t threads);
  // Waits for the checks under way; those still queued are dropped unrun.
  ~ProgramChecks();
  ProgramChecks(const ProgramChecks&) = delete;
  ProgramChecks& operator=(const ProgramChecks&) = delete;

  // Queues `check` behind the other checks of `user`.
  void add(uid_t user, std::function<void()> check);

 private:
  void work();
  // The next check to run, taken from the queue of the first user after the last served who has
  // one queued and none under way; absent when there is none.
  std::optional<std::pair<uid_t, std::function<void()>>> take();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uid_t, std::deque<std::function<void()>>> queued_;
  std::set<uid_t> running_;
  std::optional<uid_t> lastServed_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ostrel
