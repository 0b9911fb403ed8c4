#include "OstrelHelper/Listener.h"

#include "OstrelHelper/HelperLog.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// One wake-up takes every caller that can be waiting (the whole queue, Limits::queue), so that
// callers queued faster than they are identified never keep a fresh caller waiting long; of them
// it queues the checks of at most `admissionsPerTurn` before the loop serves the connections it
// holds. One connection gets at most `readsPerTurn` reads per wake-up (a request's length and its
// body are read apart: four requests), so that one busy caller never keeps the others waiting.
constexpr int admissionsPerTurn = 64;
constexpr int readsPerTurn = 8;
// A frame's length, read before its message.
constexpr std::size_t frameHeader = 4;
// Descriptors kept free for identifying callers and checking them again: each check's stat and
// status files, its program, its environment and maps, for the checks' threads and the loop, with
// room to spare.
constexpr std::size_t descriptorsKeptFree = 8;

std::string describe(const PeerIdentity& peer) {
  return fmt::format("pid {} ({})", peer.pid, peer.executable.string());
}

// A caller whose program is not known yet: what the kernel said of the connection.
std::string describe(const LocalSocket::Credentials& caller) {
  return fmt::format("pid {} of uid {}", caller.pid, caller.uid);
}

// Every line a caller can cause at will counts towards one limit per user, whatever its processes
// and whichever the line: a refusal, a connection closed (for room, for another process speaking on
// it, for replies left unread, for a failed check before a request), a message malformed, too
// large or left unfinished.
std::string linesOf(std::optional<uid_t> uid) {
  return uid ? fmt::format("lines of uid {}", *uid) : std::string("lines of unidentified callers");
}

// Tells the caller on `fd` something of its connection (HelperProtocol::Notice), as far as the
// socket takes it at once: a refused caller learns why, one whose program is still being read that
// the daemon reads on. Nothing else is waiting to be written there.
void tell(int fd, const HelperProtocol::Notice& notice) {
  const std::string frame = MessageFrame::encode(HelperProtocol::encode(notice));
  [[maybe_unused]] const ssize_t sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Whether bytes of the caller on `fd` are waiting to be read already (or cannot be told).
bool wroteEarly(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting > 0;
}

// The connection to close first among those of one user: one with no message under way, no
// request waiting and no reply waiting, else any; of those, the one used longest ago.
template <class Connections, class Pick>
auto idlest(const Connections& connections, Pick pick) {
  typename Connections::value_type chosen;
  bool chosenIdle = false;
  for (const auto& connection : connections) {
    if (!pick(connection)) continue;
    bool idle = !connection->reader.partial() && connection->unsent.empty() && connection->received.empty() &&
                connection->answering == 0;
    if (!chosen || (idle && !chosenIdle) || (idle == chosenIdle && connection->lastUsed < chosen->lastUsed)) {
      chosen = connection;
      chosenIdle = idle;
    }
  }
  return chosen;
}

// A user's share of the connections: Limits::perUser, or a quarter of the connections the
// process's descriptors leave room for (beside those open now) when that is less, so that one user
// alone never uses the descriptors up.
std::size_t userShare(const Listener::Limits& limits) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return limits.perUser;
  std::error_code error;
  std::size_t open = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error))
    ++open;
  if (error) return limits.perUser;
  std::size_t room = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
  return std::max<std::size_t>(1, std::min(limits.perUser, room / 4));
}

}  // namespace

// A caller waiting for its check. The loop watches `socket` for the caller hanging up meanwhile.
struct Listener::Waiting {
  Waiting(boost::asio::io_context& loop, FileDescriptor fd, const LocalSocket::Credentials& credentials,
          const RunningProgram& running)
      : socket(loop, fd.release()), caller(credentials), program(running) {}

  boost::asio::posix::stream_descriptor socket;
  LocalSocket::Credentials caller;
  RunningProgram program;  // what it ran when it was accepted, before anything it sent was read
  CallerChecks::Ticket ticket = 0;
};

struct Listener::Connection {
  Connection(boost::asio::io_context& loop, int fd, std::size_t largestRequest)
      : socket(loop, fd), reader(largestRequest), messageTimer(loop), stallTimer(loop) {}

  boost::asio::posix::stream_descriptor socket;
  PeerIdentity peer;
  MessageFrame::Reader reader;
  std::deque<std::string> received;  // requests read, not yet checked again
  std::size_t answering = 0;         // requests checked again (or being checked), not yet answered
  std::size_t held = 0;              // bytes of the budget: its requests and the frame under way
  std::size_t frameHeld = 0;         // of which set aside for the frame under way
  bool waitingForBytes = false;      // its next bytes wait for the budget
  bool rechecking = false;
  bool finished = false;  // the caller shut its sending side: answered, then closed
  std::string unsent;  // framed replies not yet taken by the socket
  bool reading = false;
  bool writing = false;
  bool closed = false;
  bool messageTimed = false;
  bool stallWatched = false;
  Clock::time_point lastUsed = Clock::now();
  Clock::time_point lastSent = Clock::now();
  boost::asio::steady_timer messageTimer;
  boost::asio::steady_timer stallTimer;
};

Listener::Listener(boost::asio::io_context& loop, Service& service, std::filesystem::path socketPath,
                   Requirement requirement, Limits limits, MakeChecks makeChecks)
    : loop_(loop),
      service_(service),
      socketPath_(std::move(socketPath)),
      requirement_(std::move(requirement)),
      limits_(std::move(limits)),
      retry_(loop),
      throttle_(limits_.log),
      throttleTimer_(loop) {
  // Whatever the limits given, a request of the largest size fits in a user's part of the budget.
  const std::size_t frame = limits_.largestRequest + frameHeader;
  limits_.bufferedPerUser = std::max(limits_.bufferedPerUser, frame);
  limits_.bufferedRequests =
      std::max(limits_.bufferedRequests, limits_.keptForRoot + limits_.keptForFew + frame);
  if (!limits_.giveBack) limits_.giveBack = [] { ::malloc_trim(0); };
  // What the checks find is taken up on the loop. The checks go before the rest of the listener,
  // and tell of nothing once they are gone.
  CallerChecks::Told told = [this, alive = std::weak_ptr<bool>(alive_)](CallerChecks::Outcome outcome) {
    boost::asio::post(loop_, [this, alive, outcome = std::move(outcome)]() mutable {
      if (alive.lock()) this->told(std::move(outcome));
    });
  };
  if (makeChecks) {
    checks_ = makeChecks(std::move(told));
  } else {
    checks_ = std::make_unique<CheckThreads>(limits_.checks, requirement_, std::move(told));
  }
}

Listener::~Listener() {
  checks_.reset();
  alive_.reset();
  retry_.cancel();
  throttleTimer_.cancel();
  sayLeftOut();
  boost::system::error_code ignored;
  if (listening_) listening_->close(ignored);
  for (const auto& [ticket, waiting] : waiting_) waiting->socket.close(ignored);
  waiting_.clear();
  ready_.clear();
  auto connections = connections_;
  for (const auto& connection : connections) close(connection);
}

void Listener::start() {
  NewFolders::make(socketPath_.parent_path(), 0755);
  FileDescriptor socket = LocalSocket::listen(socketPath_, 0666, limits_.queue);
  ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);
  listening_.emplace(loop_, socket.release());
  share_ = userShare(limits_);
  waitForCallers();
}

void Listener::sayLeftOut() {
  for (const auto& line : throttle_.flush()) HelperLog::log(line);
}

// Logs a line a caller can cause at will, unless its user has had its share of them lately; the
// line is worded only when it is logged.
template <class Line>
void Listener::note(const std::string& subject, const Line& line) {
  for (const auto& summary : throttle_.ended()) HelperLog::log(summary);
  if (throttle_.admit(subject)) HelperLog::log(line());
  watchThrottle();
}

// Says how many lines were left out when their window is over, even when no further line comes.
void Listener::watchThrottle() {
  auto due = throttle_.nextEnd();
  if (!due || (throttleDue_ && *throttleDue_ <= *due)) return;
  throttleDue_ = due;
  throttleTimer_.expires_at(*due);
  throttleTimer_.async_wait(
      [this, alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& error) {
        if (error || !alive.lock()) return;
        throttleDue_.reset();
        for (const auto& summary : throttle_.ended()) HelperLog::log(summary);
        watchThrottle();
      });
}

// Makes sure descriptorsKeptFree descriptors are free, for the checks' threads and the loop's own
// check before a request: opens that many and closes them again. While the process has none to
// spare, a connection other than `spared` (the caller whose request is about to be checked) makes
// room.
void Listener::keepRoom(const ConnectionPtr& spared) {
  std::vector<FileDescriptor> free;
  while (free.size() < descriptorsKeptFree) {
    FileDescriptor spare(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (spare) {
      free.push_back(std::move(spare));
      continue;
    }
    if ((errno != EMFILE && errno != ENFILE) || !closeForRoom("out of descriptors", spared)) return;
  }
}

void Listener::waitForCallers() {
  listening_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                         [this, alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& error) {
                           if (error || !alive.lock()) return;
                           if (acceptWaiting()) waitForCallers();
                         });
}

// Takes the callers waiting now; false when accepting must pause (it resumes by itself).
bool Listener::acceptWaiting() {
  int admissions = 0;
  // The kernel may hold one more than the queue's length.
  for (int turn = 0; turn <= limits_.queue && admissions < admissionsPerTurn; ++turn) {
    int fd = ::accept4(listening_->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      FileDescriptor accepted(fd);
      const auto credentials = LocalSocket::peerCredentials(accepted.get());
      if (!credentials || credentials->pid <= 0) {
        note(linesOf(credentials ? std::optional<uid_t>(credentials->uid) : std::nullopt),
             [] { return std::string("refused a connection: peer could not be identified"); });
        continue;
      }
      if (overShare(*credentials, accepted.get()) || stuck(*credentials, accepted.get())) continue;
      // The program it runs now, before anything it sent is read: its admission must find this very
      // program, or what it sent may have been written by another (an exec since).
      // Noting it opens the caller's /proc entries on this loop (and a check on this process's threads
      // takes descriptors of its own), however many connections are open: room is made first, so
      // that neither fails for want of one.
      keepRoom();
      const auto running = RunningProgram::of(credentials->pid);
      if (!running) {
        tell(accepted.get(), {.refused = "peer could not be identified"});
        note(linesOf(credentials->uid),
             [&] { return fmt::format("refused {}: peer could not be identified", describe(*credentials)); });
        continue;
      }
      // Only then: bytes already waiting were written before the program was noted, perhaps by the
      // program the caller ran before an exec. A caller of ours writes only once told to go ahead.
      if (wroteEarly(accepted.get())) {
        note(linesOf(credentials->uid), [&] {
          return fmt::format("refused {}: it wrote before it was told to go ahead", describe(*credentials));
        });
        continue;
      }
      tell(accepted.get(), {.goAhead = true});
      ++admissions;
      admit(std::move(accepted), *credentials, *running);
      continue;
    }
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return true;
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error == EMFILE || error == ENFILE) {
      // Out of descriptors: a caller of the user holding the most makes room for this one.
      if (closeForRoom("out of descriptors")) continue;
    }
    if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
      HelperLog::log(fmt::format("listener stopped: {}", std::strerror(error)));
      return false;
    }
    // Out of descriptors or memory for a moment: try again shortly rather than stop serving.
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& failed) {
      if (!failed && alive.lock()) waitForCallers();
    });
    return false;
  }
  // More may be waiting: the loop serves the others first, then comes back.
  boost::asio::post(loop_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock() && acceptWaiting()) waitForCallers();
  });
  return false;
}

// A caller of a user that already holds its share is refused on the kernel's word alone (the
// connection's credentials), before its process is read or its program checked: a user who
// reconnects without pause then costs the loop a few system calls per connection, however many it
// queues. Its line is worded only when it is logged.
bool Listener::overShare(const LocalSocket::Credentials& caller, int fd) {
  if (caller.uid == 0) return false;
  if (holds(caller.uid) < share_) return false;
  tell(fd, {.refused = fmt::format("uid {} holds {} connections", caller.uid, share_)});
  if (!overShareSubject_ || overShareSubject_->first != caller.uid)
    overShareSubject_.emplace(caller.uid, linesOf(caller.uid));
  note(overShareSubject_->second, [&] {
    return fmt::format("refused pid {}: uid {} holds {} connections", caller.pid, caller.uid, share_);
  });
  return true;
}

// A caller of a user whose given-up checks still waiting reach the bound is refused at once, on
// the kernel's word alone: the threads a user can leave waiting in the kernel stay bounded.
bool Listener::stuck(const LocalSocket::Credentials& caller, int fd) {
  const std::size_t count = checks_->stuck(caller.uid);
  if (count < limits_.checks.stuckPerUser) return false;
  const std::string why =
      fmt::format("{} checks of its user's programs, given up at their limit, still wait on them", count);
  tell(fd, {.refused = why});
  note(linesOf(caller.uid), [&] { return fmt::format("refused {}: {}", describe(caller), why); });
  return true;
}

// Connections a user holds, those waiting for their program's check among them.
std::size_t Listener::holds(uid_t uid) const {
  std::size_t count = 0;
  if (auto held = held_.find(uid); held != held_.end()) count += held->second;
  if (auto checking = checking_.find(uid); checking != checking_.end()) count += checking->second;
  return count;
}

// Queues the caller's check, after which it is admitted or refused on the loop (told), and lets it
// go when the caller hangs up first.
void Listener::admit(FileDescriptor socket, const LocalSocket::Credentials& caller, const RunningProgram& running) {
  auto waiting = std::make_shared<Waiting>(loop_, std::move(socket), caller, running);
  waiting->ticket = checks_->admit(caller);
  waiting_.emplace(waiting->ticket, waiting);
  checking_[caller.uid] += 1;
  // The socket tells a hang-up (or a failed connection) as an error, and the request the caller
  // may already have sent does not wake this.
  waiting->socket.async_wait(boost::asio::posix::stream_descriptor::wait_error,
                             [this, gone = std::weak_ptr<Waiting>(waiting)](const boost::system::error_code& error) {
                               if (error) return;
                               if (auto waiting = gone.lock()) hungUp(waiting);
                             });
}

// What a check found, on the loop: of a caller waiting for its admission, or of a connection whose
// request was checked again. A caller or connection gone meanwhile is not looked for.
void Listener::told(CallerChecks::Outcome outcome) {
  if (auto found = waiting_.find(outcome.ticket); found != waiting_.end()) {
    WaitingPtr waiting = found->second;
    admitted(waiting, outcome);
    return;
  }
  if (auto found = rechecking_.find(outcome.ticket); found != rechecking_.end()) {
    auto connection = found->second.lock();
    rechecking_.erase(found);
    if (connection && !connection->closed) rechecked(connection, outcome);
  }
}

// The caller's admission ended: it is admitted or refused.
void Listener::admitted(const WaitingPtr& waiting, CallerChecks::Outcome& outcome) {
  using Kind = CallerChecks::Outcome::Kind;
  if (outcome.kind == Kind::checking) tell(waiting->socket.native_handle(), {.checking = true});
  if (outcome.kind == Kind::checking || outcome.kind == Kind::passed) return;
  endWait(waiting);
  FileDescriptor socket(waiting->socket.release());
  if (outcome.kind == Kind::admitted && outcome.peer) {
    if (waiting->program.runs(*outcome.peer)) {
      enter(std::move(socket), std::move(*outcome.peer));
      return;
    }
    outcome.refusal = "its program changed since it connected";
  }
  tell(socket.get(), {.refused = outcome.refusal});
  note(linesOf(waiting->caller.uid), [&] {
    return fmt::format("refused {}: {}", outcome.peer ? describe(*outcome.peer) : describe(waiting->caller),
                       outcome.refusal);
  });
}

// A caller that hung up before its check ended gives back at once its place among its user's
// connections and its descriptor; its check may run on (CallerChecks::release).
void Listener::hungUp(const WaitingPtr& waiting) {
  if (!endWait(waiting)) return;
  checks_->release(waiting->ticket);
  boost::system::error_code ignored;
  waiting->socket.close(ignored);
  note(linesOf(waiting->caller.uid), [&] {
    return fmt::format("refused {}: hung up before its program was checked", describe(waiting->caller));
  });
}

// Ends the caller's wait for its check; false when it had ended already.
bool Listener::endWait(const WaitingPtr& waiting) {
  if (waiting_.erase(waiting->ticket) == 0) return false;
  if (auto checking = checking_.find(waiting->caller.uid);
      checking != checking_.end() && --checking->second == 0)
    checking_.erase(checking);
  return true;
}

// Admits a caller whose check found nothing against it.
void Listener::enter(FileDescriptor socket, PeerIdentity peer) {
  const uid_t uid = peer.uid;
  if (connections_.size() >= limits_.connections) closeForRoom("too many connections");
  auto connection = std::make_shared<Connection>(loop_, socket.release(), limits_.largestRequest);
  connection->peer = std::move(peer);
  connections_.insert(connection);
  held_[uid] += 1;
  read(connection);
}

// Whether the connection may read another request: fewer than `requestsWaiting` of its requests
// wait for their answer.
bool Listener::room(const Connection& connection) const {
  return connection.received.size() + connection.answering < limits_.requestsWaiting;
}

void Listener::read(const ConnectionPtr& connection) {
  if (connection->reading || connection->closed || connection->finished || connection->waitingForBytes ||
      !room(*connection))
    return;
  // Replies it leaves unread hold its requests back: what it can make the daemon keep is bounded.
  if (connection->unsent.size() > limits_.unsentReplies) return;
  connection->reading = true;
  connection->socket.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                [this, connection](const boost::system::error_code& error) {
                                  connection->reading = false;
                                  if (error || connection->closed) return;
                                  receive(connection);
                                });
}

void Listener::receive(const ConnectionPtr& connection) {
  char buffer[16384];
  const std::size_t before = connection->received.size() + connection->answering;
  for (int turn = 0; turn < readsPerTurn && room(*connection); ++turn) {
    // Never beyond the frame under way, whose bytes are set aside: what is read is what was.
    const std::size_t allowed = readable(connection);
    if (allowed == 0) {
      connection->waitingForBytes = true;
      waitingForBytes_[connection->peer.uid].push_back(connection);
      break;
    }
    LocalSocket::Received got = LocalSocket::receive(connection->socket.native_handle(), buffer,
                                                     std::min(allowed, sizeof buffer));
    if (got.ended) {
      // A caller may shut its sending side once its requests are sent: they are answered, and the
      // connection closed after the last answer. A message cut short is not.
      if (connection->reader.partial()) {
        close(connection);
        return;
      }
      connection->finished = true;
      if (!closeIfDone(connection)) recheckNext(connection);
      return;
    }
    if (got.size == 0) {
      // Nothing came: an idle connection holds nothing of the budget.
      if (!connection->reader.partial()) giveBack(*connection, std::exchange(connection->frameHeld, 0));
      break;
    }
    // The kernel names the process that sent these bytes: only the admitted one may speak here.
    const PeerIdentity& peer = connection->peer;
    if (!got.sender || got.sender->pid != peer.pid || got.sender->uid != peer.uid) {
      std::string sender = got.sender ? "pid " + std::to_string(got.sender->pid) : "an unknown process";
      note(linesOf(peer.uid), [&] {
        return fmt::format("{} sent on the connection of {}; connection closed", sender, describe(peer));
      });
      close(connection);
      return;
    }
    connection->lastUsed = Clock::now();
    connection->reader.append(buffer, got.size);
    take(connection);
    if (connection->reader.broken()) {
      note(linesOf(peer.uid),
           [&] { return fmt::format("{}: message larger than allowed; connection closed", describe(peer)); });
      close(connection);
      return;
    }
  }
  timeMessage(connection, connection->received.size() + connection->answering > before);
  recheckNext(connection);
  read(connection);
}

// Takes the complete requests read so far, as many as there is room for; the rest wait where they
// were read.
void Listener::take(const ConnectionPtr& connection) {
  while (room(*connection)) {
    auto message = connection->reader.next();
    if (!message) return;
    // The frame's bytes stay held, now for the request, until it is answered.
    connection->frameHeld -= std::min(connection->frameHeld, message->size() + frameHeader);
    connection->received.push_back(std::move(*message));
  }
}

// How many bytes the connection may read now: up to the end of its frame under way (or of the
// frame's length, while that is not read yet), once the whole frame is set aside in the budget;
// 0 when the budget cannot take it yet.
std::size_t Listener::readable(const ConnectionPtr& connection) {
  const std::size_t frame = connection->reader.frameSize().value_or(frameHeader);
  if (connection->frameHeld < frame) {
    const std::size_t more = frame - connection->frameHeld;
    if (!mayHold(connection->peer.uid, more)) return 0;
    connection->frameHeld += more;
    connection->held += more;
    bufferedBy_[connection->peer.uid] += more;
    buffered_.now += more;
    buffered_.most = std::max(buffered_.most, buffered_.now);
    mostSinceGiveBack_ = std::max(mostSinceGiveBack_, buffered_.now);
  }
  const std::size_t have = connection->reader.buffered();
  return frame > have ? frame - have : 0;
}

// Whether the user's connection may hold `more` bytes of the budget (see Listener.h).
bool Listener::mayHold(uid_t uid, std::size_t more) const {
  const std::size_t total = buffered_.now + more;
  if (total > limits_.bufferedRequests) return false;
  if (uid == 0) return true;
  const auto held = bufferedBy_.find(uid);
  const std::size_t user = (held == bufferedBy_.end() ? 0 : held->second) + more;
  if (user <= limits_.largestRequest + frameHeader) return total + limits_.keptForRoot <= limits_.bufferedRequests;
  return user <= limits_.bufferedPerUser &&
         total + limits_.keptForRoot + limits_.keptForFew <= limits_.bufferedRequests;
}

// The connection gives back bytes of the budget (a request answered, or all it held when it
// goes); connections waiting for them are served once the loop is free. Once nothing is held after
// a burst, the memory freed is given back to the system.
void Listener::giveBack(Connection& connection, std::size_t bytes) {
  bytes = std::min(bytes, connection.held);
  if (bytes == 0) return;
  connection.held -= bytes;
  if (auto user = bufferedBy_.find(connection.peer.uid); user != bufferedBy_.end()) {
    user->second -= std::min(user->second, bytes);
    if (user->second == 0) bufferedBy_.erase(user);
  }
  buffered_.now -= std::min(buffered_.now, bytes);
  if (!waitingForBytes_.empty() && !grantPosted_) {
    grantPosted_ = true;
    boost::asio::post(loop_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) grantWaiting();
    });
  }
  if (buffered_.now == 0 && mostSinceGiveBack_ >= limits_.giveBackAfter) {
    mostSinceGiveBack_ = 0;
    // After what still refers to the freed requests has run.
    boost::asio::post(loop_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock()) return;
      limits_.giveBack();
      ++buffered_.givenBack;
    });
  }
}

// Hands the bytes given back to the connections waiting for them: root's first, then one
// connection of each user in turn, the user holding least first, as long as the budget takes
// their frames; those served read on.
void Listener::grantWaiting() {
  grantPosted_ = false;
  std::vector<ConnectionPtr> granted;
  for (bool progress = true; progress;) {
    progress = false;
    std::vector<std::pair<std::size_t, uid_t>> order;  // (bytes held, user); root first
    for (const auto& [uid, queue] : waitingForBytes_) {
      const auto held = bufferedBy_.find(uid);
      order.emplace_back(uid == 0 ? 0 : 1 + (held == bufferedBy_.end() ? 0 : held->second), uid);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [held, uid] : order) {
      auto& queue = waitingForBytes_[uid];
      while (!queue.empty()) {
        auto connection = queue.front().lock();
        if (connection && !connection->closed) break;
        queue.pop_front();
      }
      if (!queue.empty()) {
        auto connection = queue.front().lock();
        if (readable(connection) > 0) {
          queue.pop_front();
          connection->waitingForBytes = false;
          granted.push_back(std::move(connection));
          progress = true;
        }
      }
      if (queue.empty()) waitingForBytes_.erase(uid);
    }
  }
  for (const auto& connection : granted) {
    if (!connection->closed) receive(connection);
  }
}

// Checks the connection's caller again before its next request, one request at a time.
void Listener::recheckNext(const ConnectionPtr& connection) {
  if (connection->rechecking || connection->closed || connection->received.empty()) return;
  // Checking the caller again opens its /proc entries, with descriptors kept free for it.
  if (checks_->sharesDescriptors()) keepRoom(connection);
  if (connection->closed) return;
  connection->rechecking = true;
  rechecking_.emplace(checks_->recheck(connection->peer), connection);
}

// The caller was checked again before its next request: the request goes on to the service, or the
// connection is closed.
void Listener::rechecked(const ConnectionPtr& connection, const CallerChecks::Outcome& outcome) {
  connection->rechecking = false;
  if (outcome.kind != CallerChecks::Outcome::Kind::passed) {
    if (connection->unsent.empty()) tell(connection->socket.native_handle(), {.refused = outcome.refusal});
    note(linesOf(connection->peer.uid), [&] {
      return fmt::format("pid {}: {}; connection closed", connection->peer.pid, outcome.refusal);
    });
    close(connection);
    return;
  }
  std::string message = std::move(connection->received.front());
  connection->received.pop_front();
  connection->answering += 1;
  dispatch(connection, message, message.size() + frameHeader);
  recheckNext(connection);
}

// Decodes the request and queues it for the service; a malformed one is answered at once.
void Listener::dispatch(const ConnectionPtr& connection, const std::string& message, std::size_t bytes) {
  const PeerIdentity& peer = connection->peer;
  HelperProtocol::Request request;
  try {
    request = HelperProtocol::decodeRequest(message);
  } catch (const HelperProtocol::Malformed& error) {
    // A caller can send malformed requests at will: limited per user like every line it causes.
    note(linesOf(peer.uid),
         [&] { return fmt::format("pid {}: {}", peer.pid, error.what()); });
    send(connection, {.id = HelperProtocol::idOf(message).value_or(0), .error = error.what()});
    answered(connection, bytes);
    return;
  }
  // The version is answered at once, from what the daemon knows; the rest wait for their turn.
  if (request.call == HelperProtocol::Call::version) {
    hand(connection, request, bytes, false);
    return;
  }
  ready_[peer.uid].push_back({connection, std::move(request), bytes});
  serveNext();
}

// Hands the service its next request, one at a time: root's first, then users in turn, so that
// however many requests one user sends, another's (and root's) wait for one request of each other
// user at most.
void Listener::serveNext() {
  while (!serving_ && !ready_.empty()) {
    auto user = ready_.find(0);
    if (user == ready_.end()) {
      user = lastServed_ ? ready_.upper_bound(*lastServed_) : ready_.begin();
      if (user == ready_.end()) user = ready_.begin();
      lastServed_ = user->first;
    }
    Ready next = std::move(user->second.front());
    user->second.pop_front();
    if (user->second.empty()) ready_.erase(user);
    auto connection = next.connection.lock();
    if (!connection || connection->closed) continue;
    serving_ = true;
    hand(connection, next.request, next.bytes, true);
  }
}

// Hands one request to the service; its reply is written on the loop, and when it took its `turn`
// the next request goes in.
void Listener::hand(const ConnectionPtr& connection, const HelperProtocol::Request& request, std::size_t bytes,
                    bool turn) {
  service_.handle(request, [this, alive = std::weak_ptr<bool>(alive_), weak = std::weak_ptr<Connection>(connection),
                            bytes, turn](HelperProtocol::Reply reply) {
    // Replies may come from the control queue; the socket is the loop's.
    boost::asio::post(loop_, [this, alive, weak, bytes, turn, reply = std::move(reply)] {
      if (!alive.lock()) return;
      if (turn) serving_ = false;
      if (auto connection = weak.lock(); connection && !connection->closed) {
        send(connection, reply);
        answered(connection, bytes);
      }
      if (turn) serveNext();
    });
  }, connection->peer.uid);
}

// One of the connection's requests was answered: its bytes go back to the budget, and it may read
// on.
void Listener::answered(const ConnectionPtr& connection, std::size_t bytes) {
  connection->answering -= 1;
  if (connection->closed || closeIfDone(connection)) return;
  giveBack(*connection, bytes);
  take(connection);
  timeMessage(connection, true);
  recheckNext(connection);
  read(connection);
}

// Gives a message that has begun a deadline (from its first byte), so a caller that sends a byte
// at a time cannot keep a half message here for ever. While the connection is not read (its
// requests wait for their answers), what it sent waits on the daemon, and no deadline runs.
void Listener::timeMessage(const ConnectionPtr& connection, bool restart) {
  if (!connection->reader.partial() || !room(*connection) || connection->waitingForBytes) {
    if (connection->messageTimed) connection->messageTimer.cancel();
    connection->messageTimed = false;
    return;
  }
  if (connection->messageTimed && !restart) return;
  connection->messageTimed = true;
  connection->messageTimer.expires_after(limits_.messageTime);
  connection->messageTimer.async_wait([this, connection](const boost::system::error_code& error) {
    if (error || connection->closed || !connection->reader.partial() || !room(*connection) ||
        connection->waitingForBytes)
      return;
    // A caller can leave messages unfinished at will: limited per user like every line it causes.
    note(linesOf(connection->peer.uid), [&] {
      return fmt::format("{}: message left unfinished; connection closed", describe(connection->peer));
    });
    close(connection);
  });
}

void Listener::send(const ConnectionPtr& connection, const HelperProtocol::Reply& reply) {
  std::string message = HelperProtocol::encode(reply);
  // An answer that does not fit in a frame (an error quoting a huge request, a huge policy map)
  // becomes a short error, so the caller still has its one reply.
  if (message.size() > MessageFrame::largestMessage) {
    message = HelperProtocol::encode({.id = reply.id, .error = "reply too large"});
  }
  connection->unsent += MessageFrame::encode(message);
  flush(connection);
}

void Listener::tellHold(bool held) {
  const std::string frame = MessageFrame::encode(HelperProtocol::encode(HelperProtocol::Notice{.hold = held}));
  // A copy: a connection whose socket fails is closed, and so leaves the set, as it is told.
  const auto told = connections_;
  for (const auto& connection : told) {
    if (connection->closed) continue;
    connection->unsent += frame;
    flush(connection);
  }
}

void Listener::flush(const ConnectionPtr& connection) {
  if (connection->writing || connection->closed) return;
  std::size_t taken = 0;
  while (taken < connection->unsent.size()) {
    ssize_t sent = ::send(connection->socket.native_handle(), connection->unsent.data() + taken,
                          connection->unsent.size() - taken, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      taken += static_cast<std::size_t>(sent);
      connection->lastSent = Clock::now();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close(connection);
    return;
  }
  connection->unsent.erase(0, taken);
  if (connection->unsent.empty()) {
    if (closeIfDone(connection)) return;
    read(connection);
    return;
  }
  connection->writing = true;
  connection->socket.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                                [this, connection](const boost::system::error_code& error) {
                                  connection->writing = false;
                                  if (error || connection->closed) return;
                                  flush(connection);
                                });
  watchStall(connection);
  read(connection);
}

// A caller whose replies make no progress for the stall time is gone for all it matters.
void Listener::watchStall(const ConnectionPtr& connection) {
  if (connection->stallWatched) return;
  connection->stallWatched = true;
  connection->stallTimer.expires_at(connection->lastSent + limits_.sendStall);
  connection->stallTimer.async_wait([this, connection](const boost::system::error_code& error) {
    connection->stallWatched = false;
    if (error || connection->closed || connection->unsent.empty()) return;
    if (Clock::now() - connection->lastSent < limits_.sendStall) {
      watchStall(connection);
      return;
    }
    note(linesOf(connection->peer.uid), [&] {
      return fmt::format("{} does not read its replies; connection closed", describe(connection->peer));
    });
    close(connection);
  });
}

// A caller that shut its sending side is closed once every request it sent is answered and the
// answers are written; true when it was.
bool Listener::closeIfDone(const ConnectionPtr& connection) {
  if (!connection->finished || connection->closed || !connection->received.empty() || connection->answering != 0 ||
      !connection->unsent.empty())
    return false;
  close(connection);
  return true;
}

void Listener::close(const ConnectionPtr& connection) {
  if (connection->closed) return;
  connection->closed = true;
  connection->messageTimer.cancel();
  connection->stallTimer.cancel();
  boost::system::error_code ignored;
  connection->socket.close(ignored);
  if (connections_.erase(connection) != 0) {
    auto held = held_.find(connection->peer.uid);
    if (held != held_.end() && --held->second == 0) held_.erase(held);
  }
  // What it sent goes now, and its requests waiting for the service with it.
  if (auto ready = ready_.find(connection->peer.uid); ready != ready_.end()) {
    std::erase_if(ready->second, [&](const Ready& waiting) {
      auto owner = waiting.connection.lock();
      return !owner || owner == connection;
    });
    if (ready->second.empty()) ready_.erase(ready);
  }
  connection->received.clear();
  connection->received.shrink_to_fit();
  connection->reader = MessageFrame::Reader(limits_.largestRequest);
  connection->frameHeld = 0;
  giveBack(*connection, connection->held);
}

// Makes room: closes the idlest connection (see `idlest`) of the user holding the most
// connections, never `spared` (which counts for nobody); false when there is none to close.
bool Listener::closeForRoom(const std::string& why, const ConnectionPtr& spared) {
  std::optional<uid_t> most;
  std::size_t mostHeld = 0;
  for (const auto& [uid, held] : held_) {
    std::size_t count = held - (spared && spared->peer.uid == uid ? 1 : 0);
    if (count > mostHeld) {
      most = uid;
      mostHeld = count;
    }
  }
  if (!most) return false;
  ConnectionPtr chosen = idlest(connections_, [&](const ConnectionPtr& connection) {
    return connection != spared && connection->peer.uid == *most;
  });
  if (!chosen) return false;
  note(linesOf(*most),
       [&] { return fmt::format("closed the connection of {} ({})", describe(chosen->peer), why); });
  close(chosen);
  return true;
}

}  // namespace ostrel
