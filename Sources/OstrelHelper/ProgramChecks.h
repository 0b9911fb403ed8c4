#pragma once

#include "Platform/Xpc/PeerIdentity.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

// Runs the work of admitting a caller that touches its program or its process (opening and reading
// the program to verify its signature, looking into its /proc entries) on threads of its own, so
// that the daemon's loop never waits on a caller's file and answers others meanwhile.
//
// A check runs a slice at a time (a few milliseconds of reading), and after each slice the thread
// takes the next slice by these rules:
// - root's checks first: root's callers never wait behind another user's reading for longer than
//   a slice;
// - then users in turn, a slice each, so that every user with a check gets the same share of the
//   threads however large its programs, and a user whose caller just arrived waits for at most
//   one slice of each other user's; a user whose last slice held its thread (see below: a file
//   served slowly, a disk that stalls) goes after the users whose slices are quick, so that a slice
//   of another user's that would wait behind it for seconds runs at once;
// - one check of a user at a time, its oldest first; the user's later checks wait for it.
// So a user whose callers bring programs that take long to read (large files, changed again and
// again) slows down its own callers only, and however many users do so, another user's check
// starts at once and advances at its share.
//
// A slice waits in the kernel for as long as the file system it reads does, and a FUSE server that
// stopped answering or a network file system that dropped may never answer: no such wait can be
// interrupted. So the checks are watched (watch(), which the listener calls a few times a second
// while any check is under way), by the clock given (a seam for tests):
// - a slice that has run for `Limits::held` holds its thread: the thread is set aside and a new one
//   takes its place, so `Limits::threads` threads always serve the others; a thread set aside ends
//   once its slice returns (its check goes on where it left off, on a thread that serves);
// - a check whose slices have run for `Limits::longest` in all is given up: its caller is refused,
//   its user's turn handed on; a slice of it still waiting in the kernel ends when its file system
//   answers, or never, and meanwhile counts as stuck for its user;
// - a user with `Limits::stuckPerUser` stuck checks is held there: its queued checks are given up,
//   and the listener refuses its new callers at once (stuck()), until one of them ends. So the
//   threads a user can leave waiting in the kernel are bounded.
//
// A check given up or cancelled (its caller hung up) is dropped at once, with its turn and what it
// holds; one whose slice runs at that moment is dropped when the slice ends. Slices must use
// nothing of their caller's that may go away meanwhile: a slice given up may end after this object
// and its owner are gone.
class ProgramChecks {
 public:
  // One slice of a check: true while the check has more to do.
  using Check = std::function<bool()>;
  using Ticket = std::uint64_t;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Told, on the thread of its last slice, of each check that ended by itself (that slice returned
  // false); never of one cancelled or given up, and never once the destructor has returned.
  using Finished = std::function<void(Ticket)>;

  struct Limits {
    std::size_t threads = 2;
    // A slice reads for a few milliseconds; one that has not returned after a second waits on its
    // file system (or the machine is swamped, when a spare thread costs little).
    std::chrono::milliseconds held = std::chrono::seconds(1);
    std::chrono::milliseconds longest = longestProgramCheck;
    std::size_t stuckPerUser = 2;
  };

  // Why a check was given up.
  enum class Ending {
    overdue,    // it ran for Limits::longest
    userStuck,  // its user has Limits::stuckPerUser stuck checks
  };
  struct GivenUp {
    Ticket ticket = 0;
    Ending why = Ending::overdue;
  };

  ProgramChecks(Limits limits, Finished finished, Clock clock = {});
  // The checks are dropped unfinished. Waits for the slices under way on the threads that serve
  // (and for the Finished calls under way); threads set aside are left to end by themselves.
  ~ProgramChecks();
  ProgramChecks(const ProgramChecks&) = delete;
  ProgramChecks& operator=(const ProgramChecks&) = delete;

  // Queues `check` behind the other checks of `user`; the ticket names it to cancel() and in
  // Finished and watch().
  Ticket add(uid_t user, Check check);

  // Drops the check (a finished or unknown ticket is ignored): one waiting for its slice is
  // destroyed before this returns, one whose slice runs now as soon as that slice ends.
  void cancel(Ticket ticket);

  // Sets aside the threads held by a slice and gives up the checks past their limit or of a user
  // held at its bound, by the rules above: those given up.
  std::vector<GivenUp> watch();

  // The checks of `user` given up while their slice waited in the kernel, and still waiting.
  std::size_t stuck(uid_t user) const;

  // Whether no check is queued or under way (none given up counts): nothing to watch.
  bool idle() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
