#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The life of ostrel-helper, from its command line to its exit:
//
//   ostrel-helper [--source <app's copy of the helper>]    run as the daemon (root only)
//   ostrel-helper --print-version                          print the bare version
//   ostrel-helper --caller-checks                          the daemon's child that checks its
//                                                          callers (CheckProcess), on descriptor 3
//
// It builds the controller, serves the helper socket, hands every fan back to automatic control
// on SIGTERM, SIGINT or SIGHUP, when its own executable changes, or after updating itself, and
// exits 0 then (also when one of those signals comes while it still discovers the machine: the
// walk stops at once); 1 when not root, when another daemon is running (it holds the lock
// "/var/run/dev.ostrel.helper.lock" below the system root for its whole life), or when the SMC
// cannot be opened.
namespace Daemon {

struct Arguments {
  bool printVersion = false;
  bool callerChecks = false;          // "--caller-checks" as the only argument
  std::optional<std::string> source;  // the first "--source" followed by a value
  std::string installed;              // the path it was started by (its first argument)
};

Arguments parse(const std::vector<std::string>& argv);

// Runs the daemon; returns the exit status for the cases that return (version, refusals). Once
// serving, it leaves only through the exit paths above.
int run(const std::vector<std::string>& argv);

}  // namespace Daemon
}  // namespace ostrel
