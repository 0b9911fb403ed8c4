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
// holds. One connection gets at most `readsPerTurn` reads per wake-up, so that
// one busy caller never keeps the others waiting.
constexpr int admissionsPerTurn = 64;
constexpr int readsPerTurn = 4;
// A slice of a program's check (ProgramChecks) reads for about this long, a piece at a time: long
// enough that taking turns costs little, short enough that root's caller and a user's newly
// arrived one start reading almost at once, however many checks are under way. A piece is one read
// (verifyProgram), after which the check's time limit is looked at.
constexpr auto checkSlice = std::chrono::milliseconds(5);
constexpr std::size_t checkPiece = std::size_t{64} << 10;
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

// Throttled lines are counted per user: a user can cause them at will, whatever its processes.
std::string refusalsOf(std::optional<uid_t> uid) {
  return uid ? fmt::format("refusals of uid {}", *uid) : std::string("refusals of unidentified callers");
}

std::string closedFor(uid_t uid) {
  return fmt::format("closed connections of uid {}", uid);
}

// The connection to close first among those of one user: one with no message under way and no
// reply waiting, else any; of those, the one used longest ago.
template <class Connections, class Pick>
auto idlest(const Connections& connections, Pick pick) {
  typename Connections::value_type chosen;
  bool chosenIdle = false;
  for (const auto& connection : connections) {
    if (!pick(connection)) continue;
    bool idle = !connection->reader.partial() && connection->unsent.empty();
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

// What a caller's check works on, on the checks' threads, a slice at a time (never two at once):
// the caller as the kernel named it, and its admission. Nothing of the loop's, so that a slice given
// up may end whenever its file system answers, or never.
struct Listener::Admitting {
  LocalSocket::Credentials caller;
  CodeRequirement requirement;
  ProgramOpening opening;
  ProgramChecks::Clock clock;
  bool begun = false;
  PeerAdmission admission;
  std::optional<std::string> refusal;  // once the check is over: why the caller is refused

  // One slice of the check: identifying the caller and opening its program first, then reading it
  // for about checkSlice, then the rest of its admission. True while there is more to do.
  bool step() {
    if (!begun) {
      begun = true;
      admission = beginAdmission(caller, requirement, opening);
      if (clock) admission.clock = clock;
      if (admission.verifying()) return true;
    }
    const auto until = Clock::now() + checkSlice;
    while (admission.verifying() && verifyProgram(admission, checkPiece)) {
      if (Clock::now() >= until) return true;
    }
    refusal = finishAdmission(admission, requirement);
    return false;
  }
};

// A caller waiting for its check. The loop watches `socket` for the caller hanging up meanwhile.
struct Listener::Waiting {
  Waiting(boost::asio::io_context& loop, FileDescriptor fd, const LocalSocket::Credentials& credentials)
      : socket(loop, fd.release()), caller(credentials) {}

  boost::asio::posix::stream_descriptor socket;
  LocalSocket::Credentials caller;
  std::shared_ptr<Admitting> admitting;
  ProgramChecks::Ticket ticket = 0;
};

struct Listener::Connection {
  Connection(boost::asio::io_context& loop, int fd)
      : socket(loop, fd), messageTimer(loop), stallTimer(loop) {}

  boost::asio::posix::stream_descriptor socket;
  PeerIdentity peer;
  MessageFrame::Reader reader;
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
                   Requirement requirement, Limits limits)
    : loop_(loop),
      service_(service),
      socketPath_(std::move(socketPath)),
      requirement_(std::move(requirement)),
      limits_(std::move(limits)),
      retry_(loop),
      checkWatch_(loop),
      throttle_(limits_.log),
      throttleTimer_(loop) {
  // A check that ended is taken up on the loop. The checks go before the rest of the listener, and
  // tell of no end once they are gone.
  checks_ = std::make_unique<ProgramChecks>(
      ProgramChecks::Limits{.threads = limits_.programChecks,
                            .held = limits_.checkHeld,
                            .longest = limits_.longestCheck,
                            .stuckPerUser = limits_.stuckChecksPerUser},
      [this, alive = std::weak_ptr<bool>(alive_)](ProgramChecks::Ticket ticket) {
        boost::asio::post(loop_, [this, ticket, alive] {
          if (alive.lock()) checked(ticket);
        });
      },
      limits_.clock);
}

Listener::~Listener() {
  checks_.reset();
  alive_.reset();
  retry_.cancel();
  checkWatch_.cancel();
  throttleTimer_.cancel();
  sayLeftOut();
  boost::system::error_code ignored;
  if (listening_) listening_->close(ignored);
  for (const auto& [ticket, waiting] : waiting_) waiting->socket.close(ignored);
  waiting_.clear();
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
        note(refusalsOf(credentials ? std::optional<uid_t>(credentials->uid) : std::nullopt),
             [] { return std::string("refused a connection: peer could not be identified"); });
        continue;
      }
      if (overShare(*credentials) || stuck(*credentials)) continue;
      ++admissions;
      // The caller's check takes descriptors of its own, however many connections are open: room is
      // made before the check may start, so that making it takes none of the check's.
      keepRoom();
      admit(std::move(accepted), *credentials);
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
bool Listener::overShare(const LocalSocket::Credentials& caller) {
  if (caller.uid == 0) return false;
  if (holds(caller.uid) < share_) return false;
  if (!overShareSubject_ || overShareSubject_->first != caller.uid)
    overShareSubject_.emplace(caller.uid, refusalsOf(caller.uid));
  note(overShareSubject_->second, [&] {
    return fmt::format("refused pid {}: uid {} holds {} connections", caller.pid, caller.uid, share_);
  });
  return true;
}

// The text of a caller refused because its user's checks given up at their limit still wait on
// its programs, as many as the bound allows.
std::string Listener::stuckChecks(uid_t uid) const {
  return fmt::format("{} checks of its user's programs, given up at their limit, still wait on them",
                     checks_->stuck(uid));
}

// A caller of a user whose given-up checks still waiting reach the bound is refused at once, on
// the kernel's word alone: the threads a user can leave waiting in the kernel stay bounded.
bool Listener::stuck(const LocalSocket::Credentials& caller) {
  if (checks_->stuck(caller.uid) < limits_.stuckChecksPerUser) return false;
  note(refusalsOf(caller.uid),
       [&] { return fmt::format("refused {}: {}", describe(caller), stuckChecks(caller.uid)); });
  return true;
}

// Connections a user holds, those waiting for their program's check among them.
std::size_t Listener::holds(uid_t uid) const {
  std::size_t count = 0;
  if (auto held = held_.find(uid); held != held_.end()) count += held->second;
  if (auto checking = checking_.find(uid); checking != checking_.end()) count += checking->second;
  return count;
}

// Queues the caller's check, after which it is admitted or refused on the loop (checked), and
// gives it up when the caller hangs up first.
void Listener::admit(FileDescriptor socket, const LocalSocket::Credentials& caller) {
  auto waiting = std::make_shared<Waiting>(loop_, std::move(socket), caller);
  auto admitting = std::make_shared<Admitting>();
  admitting->caller = caller;
  admitting->requirement = requirement_();
  admitting->opening = limits_.openingProgram;
  admitting->clock = limits_.clock;
  waiting->admitting = admitting;
  waiting->ticket = checks_->add(caller.uid, [admitting] { return admitting->step(); });
  waiting_.emplace(waiting->ticket, waiting);
  checking_[caller.uid] += 1;
  // The socket tells a hang-up (or a failed connection) as an error, and the request the caller
  // may already have sent does not wake this.
  waiting->socket.async_wait(boost::asio::posix::stream_descriptor::wait_error,
                             [this, gone = std::weak_ptr<Waiting>(waiting)](const boost::system::error_code& error) {
                               if (error) return;
                               if (auto waiting = gone.lock()) hungUp(waiting);
                             });
  watchChecks();
}

// The caller's check ended: the caller is admitted or refused, unless it hung up meanwhile.
void Listener::checked(ProgramChecks::Ticket ticket) {
  auto found = waiting_.find(ticket);
  if (found == waiting_.end()) return;
  WaitingPtr waiting = found->second;
  endWait(waiting);
  FileDescriptor socket(waiting->socket.release());
  Admitting& admitting = *waiting->admitting;
  std::optional<PeerIdentity>& peer = admitting.admission.identity;
  if (!admitting.refusal && peer) {
    enter(std::move(socket), std::move(*peer));
    return;
  }
  const std::string refusal = admitting.refusal.value_or("peer could not be identified");
  note(refusalsOf(waiting->caller.uid), [&] {
    return fmt::format("refused {}: {}", peer ? describe(*peer) : describe(waiting->caller), refusal);
  });
}

// A caller that hung up before its check ended gives back at once its place among its user's
// connections, its turn among its user's checks and the descriptors of both.
void Listener::hungUp(const WaitingPtr& waiting) {
  if (!endWait(waiting)) return;
  checks_->cancel(waiting->ticket);
  boost::system::error_code ignored;
  waiting->socket.close(ignored);
  note(refusalsOf(waiting->caller.uid), [&] {
    return fmt::format("refused {}: hung up before its program was checked", describe(waiting->caller));
  });
}

// While checks are under way, looks at them now and then: threads held in the kernel are replaced,
// and the callers of checks given up are refused.
void Listener::watchChecks() {
  if (watching_) return;
  watching_ = true;
  checkWatch_.expires_after(limits_.checkWatch);
  checkWatch_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& error) {
    if (error || !alive.lock()) return;
    watching_ = false;
    for (const ProgramChecks::GivenUp& given : checks_->watch()) {
      auto found = waiting_.find(given.ticket);
      if (found == waiting_.end()) continue;
      WaitingPtr waiting = found->second;
      endWait(waiting);
      boost::system::error_code ignored;
      waiting->socket.close(ignored);
      note(refusalsOf(waiting->caller.uid), [&] {
        const std::string why =
            given.why == ProgramChecks::Ending::overdue
                ? fmt::format("reading its program took longer than {} s",
                              std::chrono::duration_cast<std::chrono::seconds>(limits_.longestCheck).count())
                : stuckChecks(waiting->caller.uid);
        return fmt::format("refused {}: {}", describe(waiting->caller), why);
      });
    }
    if (!checks_->idle()) watchChecks();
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
  auto connection = std::make_shared<Connection>(loop_, socket.release());
  connection->peer = std::move(peer);
  connections_.insert(connection);
  held_[uid] += 1;
  read(connection);
}

void Listener::read(const ConnectionPtr& connection) {
  if (connection->reading || connection->closed) return;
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
  bool completed = false;
  for (int turn = 0; turn < readsPerTurn; ++turn) {
    LocalSocket::Received got =
        LocalSocket::receive(connection->socket.native_handle(), buffer, sizeof buffer);
    if (got.ended) {
      close(connection);
      return;
    }
    if (got.size == 0) break;
    // The kernel names the process that sent these bytes: only the admitted one may speak here.
    const PeerIdentity& peer = connection->peer;
    if (!got.sender || got.sender->pid != peer.pid || got.sender->uid != peer.uid) {
      std::string sender = got.sender ? "pid " + std::to_string(got.sender->pid) : "an unknown process";
      HelperLog::log(
          fmt::format("{} sent on the connection of {}; connection closed", sender, describe(peer)));
      close(connection);
      return;
    }
    connection->lastUsed = Clock::now();
    connection->reader.append(buffer, got.size);
    while (auto message = connection->reader.next()) {
      completed = true;
      if (!handle(connection, *message)) return;
    }
    if (connection->reader.broken()) {
      note(fmt::format("oversized messages of uid {}", peer.uid),
           [&] { return fmt::format("{}: message larger than allowed; connection closed", describe(peer)); });
      close(connection);
      return;
    }
  }
  timeMessage(connection, completed);
  read(connection);
}

// Gives a message that has begun a deadline (from its first byte), so a caller that sends a byte
// at a time cannot keep a half message here for ever.
void Listener::timeMessage(const ConnectionPtr& connection, bool restart) {
  if (!connection->reader.partial()) {
    if (connection->messageTimed) connection->messageTimer.cancel();
    connection->messageTimed = false;
    return;
  }
  if (connection->messageTimed && !restart) return;
  connection->messageTimed = true;
  connection->messageTimer.expires_after(limits_.messageTime);
  connection->messageTimer.async_wait([this, connection](const boost::system::error_code& error) {
    if (error || connection->closed || !connection->reader.partial()) return;
    // A caller can leave messages unfinished at will: throttled per user like refusals.
    note(fmt::format("unfinished messages of uid {}", connection->peer.uid), [&] {
      return fmt::format("{}: message left unfinished; connection closed", describe(connection->peer));
    });
    close(connection);
  });
}

bool Listener::handle(const ConnectionPtr& connection, const std::string& message) {
  const PeerIdentity& peer = connection->peer;
  // Checking the caller again opens its /proc entries, with descriptors kept free for it.
  keepRoom(connection);
  auto refusal = recheckPeer(peer);
  if (refusal) {
    HelperLog::log(fmt::format("pid {}: {}; connection closed", peer.pid, *refusal));
    close(connection);
    return false;
  }
  HelperProtocol::Request request;
  try {
    request = HelperProtocol::decodeRequest(message);
  } catch (const HelperProtocol::Malformed& error) {
    // A caller can send malformed requests at will: throttled per user like refusals.
    note(fmt::format("malformed requests of uid {}", peer.uid),
         [&] { return fmt::format("pid {}: {}", peer.pid, error.what()); });
    send(connection, {.id = HelperProtocol::idOf(message).value_or(0), .error = error.what()});
    return true;
  }
  std::weak_ptr<Connection> weak = connection;
  service_.handle(request, [this, weak](HelperProtocol::Reply reply) {
    // Replies may come from the control queue; the socket is the loop's.
    boost::asio::post(loop_, [this, weak, reply = std::move(reply)] {
      auto connection = weak.lock();
      if (connection && !connection->closed) send(connection, reply);
    });
  });
  return true;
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
    HelperLog::log(
        fmt::format("{} does not read its replies; connection closed", describe(connection->peer)));
    close(connection);
  });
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
  note(closedFor(*most),
       [&] { return fmt::format("closed the connection of {} ({})", describe(chosen->peer), why); });
  close(chosen);
  return true;
}

}  // namespace ostrel
