#pragma once

#include "OstrelHelper/CallerChecks.h"
#include "OstrelHelper/CheckThreads.h"
#include "OstrelHelper/LogThrottle.h"
#include "OstrelHelper/Service.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/PeerIdentity.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace ostrel {

// The daemon's socket in place of the Mach service. Every connection is identified first and
// checked against the client requirement and library validation; a refused caller is told why
// (HelperProtocol::Notice), logged and disconnected before anything it sent is read; a caller whose
// program is still being read after a second is told so, about once a second while the reading
// goes on. The program a caller runs is noted when it is accepted, before anything it sent is read
// (RunningProgram: its start time and its program file's device and inode, as the kernel holds
// them); a connection on which bytes wait already then is closed (they may have been written
// before an exec), else the caller is told to go ahead (HelperProtocol::Notice) and writes only
// then; an admission that finds another program (the caller ran another since, an exec) refuses
// it, so what it sent counts only from the program checked. Every message of an admitted caller must come from
// the very process that was admitted (the kernel names the sender of each message); a message from
// any other process (a child that inherited the socket, say) closes the connection. Before each
// request the peer is checked again (same process running the same program file, still not
// injected: recheckPeer); its requests are decoded by the shared codec (a malformed one is answered
// with an error and logged) and handed to the service.
//
// The daemon's loop accepts, reads requests, answers them and drives the fans (the control queue);
// beyond noting the program a caller runs when it is accepted (which asks no file system), it never
// looks into a caller's process or file. A caller that shuts its sending side after its requests
// is answered, then closed. A connection costs a descriptor and a few hundred
// bytes, not a thread, so thousands of idle or slow callers cost little and a legitimate caller is
// still answered at once. What looks into a caller's process or program, admitting it (which
// opens its program and reads it, up to largestCheckedProgram, once per program file and user) and
// checking it again before each request (which reads its /proc entries, a bounded amount whatever
// it maps), runs elsewhere (CallerChecks: threads of their own, or a child process in the daemon),
// root's first and then users in turn, while the loop goes on. A caller whose program does not
// even claim our team and identifiers, or is too large, is refused without reading it
// (beginAdmission). A caller waiting for its check counts towards its user's share of the
// connections; one that hangs up meanwhile gives back at once its place and its descriptor. A
// check whose program's file system does not answer holds a thread in the kernel, where no wait
// can be interrupted: the thread is replaced after a moment, the check is given up at its limit and
// its caller refused, saying what it waited on, and a user with as many given-up checks still
// waiting as its bound allows is refused at once until they end (ProgramChecks).
//
// Every request costs the loop a bounded amount of work and memory, whatever the caller maps or
// sends. A request is at most `Limits::largestRequest` bytes (a larger one closes the connection);
// a connection has at most `Limits::requestsWaiting` requests read and not yet answered, past which
// its socket is not read until one is answered, so what it has read ahead is at most one request
// and one read. The version is answered at once; the other requests are handed to the service (the
// control queue) one at a time, root's first and then users in turn, so a user who floods the
// daemon waits behind its own requests only.
//
// Replies may be made on the control queue; they are carried back to the loop and written without
// blocking. What a caller may hold is bounded (Limits): beyond the most connections the one idle
// longest is closed; a message begun must be complete in time; replies left unread stop its
// requests being read, and replies that make no progress end the connection. A reply too large
// for a frame goes out as the error "reply too large". The socket is readable and writable by
// everyone (0666): the checks are the guard.
//
// Where the checks share the daemon's descriptors (CheckThreads), connections held open up to the
// process's descriptor limit could leave a new caller accepted but unidentifiable, so the listener
// keeps room for them: before the check of each connection it accepts is queued, and before each
// check of a request, it makes sure a few descriptors are free; when they are not, connections
// (never the caller whose request is checked) are closed until they are.
//
// Connections are shared fairly between users, so one user's callers cannot crowd out another's:
// a user other than root holds at most its share, `perUser` connections or a quarter of what the
// process's descriptors leave room for when that is less, and whenever connections must be closed
// to make room (out of descriptors, or past `connections` in all) the idlest connection of the
// user holding the most goes first. Root is held to no share of its own (root can stop the daemon
// anyway) but gives way like anyone when it holds the most. A new connection of a user holding its
// share is closed at once, on the kernel's credentials of the connection alone: nothing of its
// process is read and no program checked. A user who reconnects without pause then costs a few
// system calls per connection, each wake-up takes the socket's whole queue, and the queue is short
// (`queue`), so a fresh caller of another user waits behind no more than that many such
// connections, each closed at once.
//
// The requests callers send are held in one budget of bytes across all users
// (`Limits::bufferedRequests`), whatever their number: a request's bytes count from the moment its
// length is read (its whole frame is set aside then, before its body is read) until it is answered
// or its connection goes. A connection whose next bytes do not fit is not read until bytes are
// given back; the message deadline does not run meanwhile. Bytes given back go to the waiting
// connections of root first, then in turn to users, the one holding least first. Root's requests
// may use the whole budget; a user holding no more than one request may use all but what is kept
// for root (`keptForRoot`); a user holding more may use neither that nor what is kept for such
// few-request users (`keptForFew`), and at most `bufferedPerUser` in all. So however many
// accounts flood the daemon with large requests, root and a user who sends a request now and then
// are read as soon as the requests read before theirs are answered: the service answers them in
// turn, and a request set aside but left unfinished is closed at its deadline. A request's frame
// is read no further than its end, so nothing beyond what was set aside is ever held. Once every
// request is answered after a burst that held more than `giveBackAfter`, the process gives the
// memory it freed back to the system (`giveBack`).
//
// Every line any local user can make the daemon log at will (refusals, connections closed for room,
// for another process sending on them, for replies left unread or for a failed check before a
// request, messages left unfinished, malformed or too large) counts towards one limit per user
// (LogThrottle): a few lines a minute, then one that says how many were left out.
class Listener {
 public:
  using Requirement = std::function<CodeRequirement()>;

  struct Limits {
    // Connections the socket holds before the daemon takes them. Each wake-up takes them all, so a
    // fresh caller waits behind at most this many, however fast another user queues connections
    // the daemon must close; a few callers at once (copies of the app, the command-line tool)
    // never fill it.
    int queue = 128;
    std::size_t connections = 4096;
    // The app holds one connection per running copy and the command-line tool one per call, so a
    // user's sessions and tools fit in this share with room to spare, while 64 users at their
    // share still fit in `connections`.
    std::size_t perUser = 64;
    std::chrono::milliseconds messageTime = std::chrono::seconds(10);
    // Our callers' requests are a few hundred bytes (a curve of a few points); a connection reads
    // on while fewer than `requestsWaiting` of its requests wait for their answer.
    std::size_t largestRequest = HelperProtocol::largestRequest;
    std::size_t requestsWaiting = 4;
    std::chrono::milliseconds sendStall = std::chrono::seconds(2);
    std::size_t unsentReplies = 256 * 1024;  // bytes
    // The budget of requests' bytes held at once, and its parts (see above): 64 users at their
    // share of connections, each with a request of the largest size under way, fit in it.
    std::size_t bufferedRequests = std::size_t{32} << 20;
    std::size_t bufferedPerUser = std::size_t{4} << 20;
    std::size_t keptForRoot = std::size_t{256} << 10;
    std::size_t keptForFew = std::size_t{1} << 20;
    // What gives freed memory back to the system (malloc_trim where none is given), and the most
    // held since it last ran from which it runs again once nothing is held.
    std::function<void()> giveBack{};
    std::size_t giveBackAfter = std::size_t{1} << 20;
    LogThrottle::Limits log{};
    // The checks' limits and seams, where the listener makes its own (CheckThreads).
    CheckThreads::Limits checks{};
  };

  // The callers are checked by `checks` (made with the Told the listener hands it), or, when none
  // is given, on threads of this process (CheckThreads, with `Limits::checks`).
  using MakeChecks = std::function<std::unique_ptr<CallerChecks>(CallerChecks::Told told)>;

  Listener(boost::asio::io_context& loop, Service& service, std::filesystem::path socketPath,
           Requirement requirement, Limits limits, MakeChecks makeChecks = {});
  Listener(boost::asio::io_context& loop, Service& service, std::filesystem::path socketPath,
           Requirement requirement)
      : Listener(loop, service, std::move(socketPath), std::move(requirement), Limits{}) {}
  // Closes the socket and every connection. Must run on the loop's thread, or while the loop does
  // not run.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Creates the socket (and its folder) and starts accepting on the loop. Throws
  // std::system_error.
  void start();

  // Requests' bytes held now, the most held at once since the listener started, and how often the
  // freed memory was given back. Must run on the loop's thread, or while the loop does not run.
  struct Buffered {
    std::size_t now = 0;
    std::size_t most = 0;
    std::size_t givenBack = 0;
  };
  Buffered buffered() const { return buffered_; }

  // Connections a user holds, those waiting for their program's check among them. Must run on the
  // loop's thread, or while the loop does not run.
  std::size_t holds(uid_t uid) const;

  // Tells every admitted caller that the failsafe began (true) or ended (false) holding the fans
  // (HelperProtocol::Notice), after what it was sent before. Must run on the loop's thread.
  void tellHold(bool held);

  // Logs how many throttled lines were left out so far, windows over or not: the daemon is about
  // to stop. Must run on the loop's thread, or while the loop does not run.
  void sayLeftOut();

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;
  struct Waiting;
  using WaitingPtr = std::shared_ptr<Waiting>;
  // A request checked again and decoded, waiting for its turn in the service.
  struct Ready {
    std::weak_ptr<Connection> connection;
    HelperProtocol::Request request;
    std::size_t bytes = 0;  // of the budget, given back once it is answered
  };

  void waitForCallers();
  bool acceptWaiting();
  bool overShare(const LocalSocket::Credentials& caller, int fd);
  bool stuck(const LocalSocket::Credentials& caller, int fd);
  void admit(FileDescriptor socket, const LocalSocket::Credentials& caller, const RunningProgram& running);
  void enter(FileDescriptor socket, PeerIdentity peer);
  void told(CallerChecks::Outcome outcome);
  void admitted(const WaitingPtr& waiting, CallerChecks::Outcome& outcome);
  void rechecked(const ConnectionPtr& connection, const CallerChecks::Outcome& outcome);
  void hungUp(const WaitingPtr& waiting);
  bool endWait(const WaitingPtr& waiting);
  bool room(const Connection& connection) const;
  void read(const ConnectionPtr& connection);
  void receive(const ConnectionPtr& connection);
  void take(const ConnectionPtr& connection);
  void recheckNext(const ConnectionPtr& connection);
  void dispatch(const ConnectionPtr& connection, const std::string& message, std::size_t bytes);
  void serveNext();
  void hand(const ConnectionPtr& connection, const HelperProtocol::Request& request, std::size_t bytes, bool turn);
  void answered(const ConnectionPtr& connection, std::size_t bytes);
  std::size_t readable(const ConnectionPtr& connection);
  bool mayHold(uid_t uid, std::size_t more) const;
  void giveBack(Connection& connection, std::size_t bytes);
  void grantWaiting();
  void timeMessage(const ConnectionPtr& connection, bool restart);
  void send(const ConnectionPtr& connection, const HelperProtocol::Reply& reply);
  void flush(const ConnectionPtr& connection);
  void watchStall(const ConnectionPtr& connection);
  bool closeIfDone(const ConnectionPtr& connection);
  void close(const ConnectionPtr& connection);
  bool closeForRoom(const std::string& why, const ConnectionPtr& spared = nullptr);
  void keepRoom(const ConnectionPtr& spared = nullptr);
  template <class Line>
  void note(const std::string& subject, const Line& line);
  void watchThrottle();

  boost::asio::io_context& loop_;
  Service& service_;
  std::filesystem::path socketPath_;
  Requirement requirement_;
  Limits limits_;
  std::optional<boost::asio::posix::stream_descriptor> listening_;
  boost::asio::steady_timer retry_;
  std::set<ConnectionPtr> connections_;
  std::map<uid_t, std::size_t> held_;      // connections held by each user
  std::map<uid_t, std::size_t> checking_;  // callers of each user waiting for their check
  std::map<CallerChecks::Ticket, WaitingPtr> waiting_;  // those callers, by their check
  std::map<CallerChecks::Ticket, std::weak_ptr<Connection>> rechecking_;  // connections, by their check
  std::map<uid_t, std::deque<Ready>> ready_;  // requests waiting for the service, by user
  std::optional<uid_t> lastServed_;           // the user whose request was served last, root aside
  bool serving_ = false;                      // a request is with the service
  std::size_t share_ = 1;              // the most one user other than root may hold
  LogThrottle throttle_;
  std::optional<std::pair<uid_t, std::string>> overShareSubject_;  // the last user refused for its share
  boost::asio::steady_timer throttleTimer_;
  std::optional<LogThrottle::Clock::time_point> throttleDue_;
  Buffered buffered_;
  std::map<uid_t, std::size_t> bufferedBy_;  // requests' bytes held, by user
  std::map<uid_t, std::deque<std::weak_ptr<Connection>>> waitingForBytes_;  // by user
  bool grantPosted_ = false;
  std::size_t mostSinceGiveBack_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last, so that it goes first: no check tells of its end once the rest of the listener goes.
  std::unique_ptr<CallerChecks> checks_;
};

}  // namespace ostrel
