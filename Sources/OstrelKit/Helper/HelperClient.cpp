#include "OstrelKit/Helper/HelperClient.h"

#include "OstrelKit/Fans/PolicyCoding.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/SystemPaths.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <system_error>

namespace ostrel {
namespace {

// One call's outcome, set exactly once by whichever comes first: the reply, the loss of the
// connection or the deadline. Later attempts find it complete and change nothing.
struct Pending {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<HelperProtocol::Reply> reply;
  std::optional<FanControlError> error;

  bool complete(std::optional<HelperProtocol::Reply> value, std::optional<FanControlError> failure) {
    std::lock_guard lock(mutex);
    if (done) return false;
    done = true;
    reply = std::move(value);
    // The caller waiting on this call reads the error while the thread that completed it may
    // still hold the original: the error kept shares nothing with it.
    if (failure) error.emplace(failure->unshared());
    changed.notify_all();
    return true;
  }
};

std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// Made for each call that fails so: the reader is a loose thread, which may run while the
// process's static objects are destroyed.
FanControlError connectionLost() {
  return FanControlError::helperUnavailable("the helper closed the connection");
}

// The longest a call waits while the daemon says it is checking this program: beyond its own limit
// of reading a program (20 s) and a turn behind other users' checks.
constexpr auto longestCall = std::chrono::seconds(60);

}  // namespace

struct HelperClient::State {
  Options options;
  std::mutex lock;  // guards connection; never held while waiting for the daemon
  std::shared_ptr<Connection> connection;
  std::atomic<uint64_t> nextId{1};
  std::mutex holdLock;  // guards onHold
  std::function<void(bool)> onHold;
};

class HelperClient::Connection {
 public:
  explicit Connection(FileDescriptor fd) : fd_(std::move(fd)) {}

  // Reads replies until the connection ends, then fails every call still waiting and drops
  // itself from the client's cache (only when it is still the cached one).
  static void start(const std::shared_ptr<Connection>& connection, std::weak_ptr<State> owner) {
    LooseThreads::start([connection, owner = std::move(owner)] {
      while (auto message = MessageFrame::read(connection->fd_.get())) {
        // What the daemon says of the connection itself: why it refuses this program (it closes the
        // connection next), or that it is still reading the program.
        if (auto notice = HelperProtocol::noticeIn(*message)) {
          if (notice->refused) {
            std::lock_guard lock(connection->mutex_);
            connection->refusal_ = std::move(notice->refused);
          } else if (notice->checking) {
            connection->checkedAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
          } else if (notice->hold) {
            std::function<void(bool)> told;
            if (auto state = owner.lock()) {
              std::lock_guard lock(state->holdLock);
              told = state->onHold;
            }
            if (told) told(*notice->hold);
          }
          continue;
        }
        std::optional<HelperProtocol::Reply> reply;
        try {
          reply = HelperProtocol::decodeReply(*message);
        } catch (const HelperProtocol::Malformed&) {
          break;  // a listener that speaks something else is not our daemon
        }
        if (auto pending = connection->take(reply->id)) pending->complete(std::move(reply), std::nullopt);
      }
      connection->finish();
      if (auto state = owner.lock()) {
        std::lock_guard lock(state->lock);
        if (state->connection == connection) state->connection.reset();
      }
    });
  }

  // Registers a call; false when the connection has already ended.
  bool add(uint64_t id, std::shared_ptr<Pending> pending) {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    pending_[id] = std::move(pending);
    return true;
  }

  std::shared_ptr<Pending> take(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) return nullptr;
    auto pending = found->second;
    pending_.erase(found);
    return pending;
  }

  bool send(const std::string& message) {
    std::lock_guard lock(writeMutex_);
    return MessageFrame::write(fd_.get(), message);
  }

  // Ends the connection; the reader wakes up, fails what is pending and goes.
  void close() { ::shutdown(fd_.get(), SHUT_RDWR); }

  // Why calls on this ended connection fail: the daemon's refusal of this program, or its end.
  FanControlError lost() {
    std::lock_guard lock(mutex_);
    return refusal_ ? FanControlError::refused(*refusal_) : connectionLost();
  }

  // When the daemon last said it was still reading this program to check it; absent when never.
  std::optional<std::chrono::steady_clock::time_point> checkedAt() const {
    const auto at = checkedAt_.load();
    if (at == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
  }

 private:
  void finish() {
    std::map<uint64_t, std::shared_ptr<Pending>> pending;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      pending.swap(pending_);
    }
    const FanControlError why = lost();
    for (auto& [id, call] : pending) call->complete(std::nullopt, why);
  }

  FileDescriptor fd_;
  std::mutex mutex_;
  std::mutex writeMutex_;
  std::map<uint64_t, std::shared_ptr<Pending>> pending_;
  bool finished_ = false;
  std::optional<std::string> refusal_;  // the daemon's reason, once it refused this program
  std::atomic<std::chrono::steady_clock::rep> checkedAt_{0};
};

namespace HelperClientDetail {
void timedOut(std::chrono::duration<double> timeout) {
  double seconds = timeout.count();
  long long whole =
      std::isfinite(seconds) && seconds >= 0 && seconds < 9.0e18 ? static_cast<long long>(seconds) : 0;
  throw FanControlError::helperUnavailable("timed out after " + std::to_string(whole) + "s");
}
}  // namespace HelperClientDetail

HelperClient::HelperClient() : HelperClient(Options{}) {}

HelperClient::HelperClient(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

HelperClient::~HelperClient() {
  reset();
}

void HelperClient::reset() {
  std::shared_ptr<Connection> taken;
  {
    std::lock_guard lock(state_->lock);
    taken.swap(state_->connection);
  }
  if (taken) taken->close();
}

void HelperClient::onHoldChange(std::function<void(bool held)> told) {
  std::lock_guard lock(state_->holdLock);
  state_->onHold = std::move(told);
}

std::optional<std::string> HelperClient::call(HelperProtocol::Request request) {
  return exchange(std::move(request)).text;
}

HelperProtocol::Reply HelperClient::exchange(HelperProtocol::Request request) {
  const auto& options = state_->options;
  // The deadline covers the whole call: connecting too, which waits while the daemon's queue of
  // callers not yet taken is full.
  const auto deadline =
      request.call == HelperProtocol::Call::setPolicy ? options.longDeadline : options.shortDeadline;
  const auto due = std::chrono::steady_clock::now() + deadline;
  const auto noAnswer = FanControlError::helperUnavailable("no answer within " + durationText(deadline));

  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(state_->lock);
    if (!state_->connection) {
      auto path = options.socketPath.value_or(SystemPaths::system(HelperConstants::socketPath));
      FileDescriptor fd;
      try {
        fd = LocalSocket::connect(path, deadline);
      } catch (const std::system_error& error) {
        if (error.code() == std::errc::resource_unavailable_try_again) throw noAnswer;
        throw FanControlError::helperUnavailable("cannot connect to " + path.string() + ": " +
                                                 error.code().message());
      }
      auto peer = LocalSocket::peerCredentials(fd.get());
      if (!peer || peer->uid != options.daemonUid) {
        throw FanControlError::helperUnavailable("the listener at " + path.string() +
                                                 " is not the helper (not root)");
      }
      state_->connection = std::make_shared<Connection>(std::move(fd));
      Connection::start(state_->connection, state_);
    }
    connection = state_->connection;
  }

  request.id = state_->nextId++;

  std::string message = HelperProtocol::encode(request);
  if (message.size() > HelperProtocol::largestRequest) {
    throw FanControlError::helper("the request is too large to send to the helper");
  }
  auto pending = std::make_shared<Pending>();
  // A connection that ended, or one the daemon closes as this is sent, fails the call with the
  // daemon's reason when it gave one: a refusal it sent comes in before its end, and a call
  // whose request could not be sent waits for the reader to come to that end.
  if (!connection->add(request.id, pending)) pending->complete(std::nullopt, connection->lost());
  else if (!connection->send(message)) connection->close();
  {
    // While the daemon says it is still reading this program to check it, the call waits on, a
    // deadline from each time it said so (up to longestCall): a slow disk or a busy machine makes
    // the check of a new copy of the program long, and it is made once.
    const auto latest = std::chrono::steady_clock::now() + longestCall;
    std::unique_lock lock(pending->mutex);
    for (auto until = due; !pending->changed.wait_until(lock, until, [&] { return pending->done; });) {
      const auto heard = connection->checkedAt();
      if (!heard || *heard + deadline <= until || until >= latest) break;
      until = std::min(*heard + deadline, latest);
    }
  }
  if (pending->complete(std::nullopt, noAnswer)) {
    // A daemon that does not answer is not asked again through the same connection.
    connection->take(request.id);
    {
      std::lock_guard lock(state_->lock);
      if (state_->connection == connection) state_->connection.reset();
    }
    connection->close();
  }
  // The error is moved out, not copied: a copy would share its text with the one the connection's
  // thread frees when it drops the call (FanControlError::unshared says why that matters).
  if (pending->error) throw std::move(*pending->error);
  if (pending->reply->error) throw FanControlError::helper(*pending->reply->error);
  return *pending->reply;
}

std::string HelperClient::version() {
  auto text = call({.call = HelperProtocol::Call::version});
  if (!text) throw FanControlError::helperUnavailable("the helper sent no version");
  return *text;
}

void HelperClient::setPolicy(const FanPolicy& policy, int fan) {
  HelperProtocol::Request request{
      .call = HelperProtocol::Call::setPolicy, .fan = fan, .policy = PolicyCoding::encode(policy)};
  if (auto refusal = call(std::move(request))) {
    throw FanControlError::helper(*refusal);
  }
}

FanPolicyMap HelperClient::policies() {
  return policiesAndFailsafe().policies;
}

HelperClient::Policies HelperClient::policiesAndFailsafe() {
  auto reply = exchange({.call = HelperProtocol::Call::policies});
  Policies result{.policies = {}, .failsafe = reply.failsafe};
  for (auto& [key, policy] : PolicyCoding::decodePolicies(reply.text.value_or("{}"))) {
    int fan = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), fan);
    if (error != std::errc() || end != key.data() + key.size() || key.empty()) {
      throw PolicyCoding::DecodingError("policy map key '" + key + "' is not a fan index");
    }
    result.policies[fan] = std::move(policy);
  }
  return result;
}

}  // namespace ostrel
