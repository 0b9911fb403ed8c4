#pragma once

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/Dispatch/LooseThreads.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// The app's side of the helper link: one cached connection to the daemon's socket, every call
// bounded by a deadline, and exactly one outcome per call, whichever of the reply, a lost
// connection or the deadline comes first.
//
// The client trusts only a listener that runs as root (checked through the socket's peer
// credentials when connecting): only root can create the socket in the system's run folder, and
// a socket left there by anyone else is refused.
//
// Every failure is a FanControlError: helperUnavailable when the daemon cannot be reached, is not
// root, closes the connection or does not answer in time ("no answer within 3 s" / "10 s");
// refused with the daemon's reason when it refuses this program; helper with the daemon's own text
// when it refuses a policy. While the daemon says it is still reading this program to check it (a
// first call of a new copy on a slow disk), a call waits on, its deadline counted from the last
// time the daemon said so, for a minute at most. Any thread may call; calls on one
// client share its connection and may overlap.
class HelperClient {
 public:
  struct Options {
    // Absent: SystemPaths::system(HelperConstants::socketPath), resolved at each connection.
    std::optional<std::filesystem::path> socketPath = std::nullopt;
    uid_t daemonUid = 0;                            // the user the listener must run as
    std::chrono::milliseconds shortDeadline{3000};  // version() and policies()
    std::chrono::milliseconds longDeadline{10000};  // setPolicy()
  };

  HelperClient();
  explicit HelperClient(Options options);
  // Closes the connection, if any.
  ~HelperClient();
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  // The daemon's version text, "1/1.1.13".
  std::string version();
  // Sends one policy for one fan (-1 for every fan). The daemon's refusal text comes back as
  // FanControlError::helper, unchanged.
  void setPolicy(const FanPolicy& policy, int fan);
  // The daemon's policies; fans on automatic control have no entry. A reply that is not a policy
  // map throws PolicyCoding::DecodingError.
  FanPolicyMap policies();
  // The same with the failsafe, while the daemon says it holds the fans.
  struct Policies {
    FanPolicyMap policies;
    std::optional<HelperProtocol::Failsafe> failsafe;
  };
  Policies policiesAndFailsafe();
  // Forgets and closes the cached connection; the next call connects again.
  void reset();
  // Called, on the thread reading the connection, each time the daemon says its failsafe began
  // (true) or ended (false) holding the fans. Heard only while a connection is open: after any
  // call, until it is reset or lost. Empty stops it.
  void onHoldChange(std::function<void(bool held)> told);

  // Runs one of the calls above for a caller that must not wait longer than timeout (the
  // command-line tool): FanControlError::helperUnavailable("timed out after Ns") with the whole
  // seconds of the timeout when it takes longer; then the connection is reset so the call ends.
  // The client must outlive the call.
  template <class T>
  T blocking(std::chrono::duration<double> timeout, std::function<T(HelperClient&)> operation);

  class Connection;
  struct State;

 private:
  // Sends the request under a fresh id and waits for its one outcome: the reply's text.
  std::optional<std::string> call(HelperProtocol::Request request);
  HelperProtocol::Reply exchange(HelperProtocol::Request request);

  std::shared_ptr<State> state_;
};

namespace HelperClientDetail {
[[noreturn]] void timedOut(std::chrono::duration<double> timeout);
}

template <class T>
T HelperClient::blocking(std::chrono::duration<double> timeout, std::function<T(HelperClient&)> operation) {
  struct Box {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
  };
  auto box = std::make_shared<Box>();
  LooseThreads::start([this, box, operation = std::move(operation)] {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(operation(*this));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(box->mutex);
    box->value = std::move(value);
    box->error = error;
    box->finished = true;
    box->done.notify_all();
  });
  std::unique_lock lock(box->mutex);
  if (!box->done.wait_for(lock, timeout, [&] { return box->finished; })) {
    lock.unlock();
    reset();
    HelperClientDetail::timedOut(timeout);
  }
  if (box->error) std::rethrow_exception(box->error);
  return std::move(*box->value);
}

}  // namespace ostrel
