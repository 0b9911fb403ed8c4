#pragma once

#include "OstrelHelper/CallerChecks.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace ostrel {

// The callers' checks in a child process of the daemon (the daemon's own program, run with
// `checksArgument`), which runs them on threads of its own (CheckThreads) and tells the daemon what
// they find over a socket pair.
//
// A check that reads a caller's program may wait in the kernel on a file system that never answers
// (a FUSE server that holds the request), where not even the end of its process ends the wait; a
// process with such a thread lingers until the file system answers. Here that process is the child:
// the daemon's own process ends at once when it stops, its supervisor sees it end and starts a new
// one, and the child, which ends with the daemon (and when its socket closes), lingers alone. The
// child holds nothing of the daemon's but its socket: not the daemons' lock, not the listening
// socket, no caller's connection.
//
// The child is started when this is made, and again (at most once a second) when it has ended
// meanwhile; checks under way when it ends are refused ("the daemon's checks stopped").
class CheckProcess : public CallerChecks {
 public:
  // The argument that makes the daemon's program serve checks on descriptor 3 (serve()).
  static constexpr const char* checksArgument = "--caller-checks";

  // Starts `program` (the daemon's own, /proc/self/exe) as the child.
  CheckProcess(std::filesystem::path program, Told told);
  // Ends the child (it is not waited for: it may linger in the kernel).
  ~CheckProcess() override;

  Ticket admit(const LocalSocket::Credentials& caller) override;
  Ticket recheck(const PeerIdentity& peer) override;
  void release(Ticket ticket) override;
  std::size_t stuck(uid_t user) const override;
  bool sharesDescriptors() const override { return false; }

  // The child's side: serves the checks asked on `fd` until it closes, then ends the process
  // without waiting for checks held in the kernel. Never returns.
  [[noreturn]] static void serve(int fd);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
