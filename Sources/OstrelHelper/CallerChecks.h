#pragma once

#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/PeerIdentity.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// Everything the listener asks of a caller's process and program: admitting a caller that
// connected (identifying it, reading its program to verify the signature, looking into its
// process) and checking an admitted one again before each of its requests. None of it may keep the
// daemon's loop waiting: it runs elsewhere (CheckThreads, on threads of the daemon's process;
// CheckProcess, in a child process, whose threads held by a file system that never answers the
// daemon's own end never waits on), and each outcome is told when it is known.
class CallerChecks {
 public:
  using Ticket = std::uint64_t;

  struct Outcome {
    enum class Kind {
      admitted,  // the caller may speak: `peer` is who it is
      refused,   // `refusal` says why (a check given up at its limit among them); `peer` when known
      passed,    // checked again before a request, nothing against it
      checking,  // it waits while its user's program is read on (told about once a second)
    };
    Ticket ticket = 0;
    Kind kind = Kind::refused;
    std::optional<PeerIdentity> peer = std::nullopt;
    std::string refusal = {};
  };
  // Told on a thread of the checks' (never the caller of admit or recheck), once per ticket but
  // for `checking`, and never for a released ticket; never once the object is gone.
  using Told = std::function<void(Outcome outcome)>;

  virtual ~CallerChecks() = default;

  // Admits or refuses the process that connected, as the kernel named it.
  virtual Ticket admit(const LocalSocket::Credentials& caller) = 0;
  // Checks an admitted caller again (recheckPeer): passed, or refused.
  virtual Ticket recheck(const PeerIdentity& peer) = 0;
  // The caller hung up: nothing more is told of the ticket. An admission whose reading has begun
  // runs on to its end (its result is remembered for the next caller running that program), as
  // long as its user has few such checks running; any other check is dropped.
  virtual void release(Ticket ticket) = 0;
  // The checks of `user`'s callers given up at their limit and still waiting in the kernel; at
  // its bound (CheckThreads::Limits::stuckPerUser) the listener refuses the user's new callers at
  // once.
  virtual std::size_t stuck(uid_t user) const = 0;
  // Whether the checks take descriptors of the daemon's own process, for which the listener then
  // keeps room.
  virtual bool sharesDescriptors() const = 0;
};

}  // namespace ostrel
