#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {

// Runs the one slow part of admitting a caller, reading its program to verify its signature, on
// threads of its own, so that the daemon's loop answers other callers meanwhile.
//
// A check runs a slice at a time (a few milliseconds of reading), and after each slice the thread
// takes the next slice by these rules:
// - root's checks first: root's callers never wait behind another user's reading for longer than
//   a slice;
// - then users in turn, a slice each, so that every user with a check gets the same share of the
//   threads however large its programs, and a user whose caller just arrived waits for at most
//   one slice of each other user's;
// - one check of a user at a time, its oldest first; the user's later checks wait for it.
// So a user whose callers bring programs that take long to read (large files, changed again and
// again) slows down its own callers only, and however many users do so, another user's check
// starts at once and advances at its share.
//
// A check given up (its caller hung up) is dropped at once, with its turn and what it holds; one
// whose slice runs at that moment is dropped when the slice ends.
class ProgramChecks {
 public:
  // One slice of a check: true while the check has more to do.
  using Check = std::function<bool()>;
  using Ticket = std::uint64_t;

  explicit ProgramChecks(std::size_t threads);
  // Waits for the slices under way; the checks are dropped unfinished.
  ~ProgramChecks();
  ProgramChecks(const ProgramChecks&) = delete;
  ProgramChecks& operator=(const ProgramChecks&) = delete;

  // Queues `check` behind the other checks of `user`; the ticket names it to cancel().
  Ticket add(uid_t user, Check check);

  // Drops the check (a finished or unknown ticket is ignored): one waiting for its slice is
  // destroyed before this returns, one whose slice runs now as soon as that slice ends.
  void cancel(Ticket ticket);

 private:
  struct Queued {
    Ticket ticket = 0;
    Check check;
  };

  void work();
  // The next slice to run by the rules above; absent when none may run now.
  std::optional<std::pair<uid_t, Queued>> take();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uid_t, std::deque<Queued>> queued_;  // each user's checks, the one under way first
  std::map<uid_t, Ticket> running_;              // users whose slice runs now, and its check
  std::set<Ticket> cancelled_;                   // checks given up while their slice ran
  std::optional<uid_t> lastServed_;              // the user whose turn was last, root aside
  Ticket lastTicket_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ostrel
