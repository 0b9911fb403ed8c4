#pragma once

#include "OstrelHelper/Service.h"
#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/FileDescriptor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The daemon's socket in place of the Mach service. Every connection is identified first
// (PeerIdentity) and checked against the client requirement and library validation; a refused
// caller is logged and disconnected before anything it sent is read. Every message of an admitted
// caller must come from the very process that was admitted (the kernel names the sender of each
// message); a message from any other process (a child that inherited the socket, say) closes the
// connection. Before each request the peer is checked again (same program, still not injected);
// its requests are decoded by the shared codec (a malformed one is answered with an error and
// logged) and handed to the service.
//
// All of it runs on one event loop, the daemon's main loop: a connection costs a descriptor and a
// few hundred bytes, not a thread, so thousands of idle or slow callers cost little and a
// legitimate caller is still answered at once. Replies may be made on the control queue; they are
// carried back to the loop and written without blocking. What a caller may hold is bounded
// (Limits): beyond the most connections the one idle longest is closed; a message begun must be
// complete in time; replies left unread stop its requests being read, and replies that make no
// progress end the connection. A reply too large for a frame goes out as the error "reply too
// large". The socket is readable and writable by everyone (0666): the checks are the guard.
//
// Identifying a caller takes descriptors of its own (its /proc entries, its program). So that
// connections held open up to the process's descriptor limit cannot leave a new caller accepted
// but unidentifiable, the listener keeps a reserve of descriptors, hands it to each
// identification, and takes it back after; when the reserve cannot be taken back whole, the
// connections idle longest (never the caller just admitted) are closed until it can.
class Listener {
 public:
  using Requirement = std::function<CodeRequirement()>;

  struct Limits {
    std::size_t connections = 4096;
    std::chrono::milliseconds messageTime = std::chrono::seconds(10);
    std::chrono::milliseconds sendStall = std::chrono::seconds(2);
    std::size_t unsentReplies = 256 * 1024;  // bytes
  };

  Listener(boost::asio::io_context& loop, Service& service, std::filesystem::path socketPath,
           Requirement requirement, Limits limits);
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

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void waitForCallers();
  bool acceptWaiting();
  ConnectionPtr admit(int fd);
  void read(const ConnectionPtr& connection);
  void receive(const ConnectionPtr& connection);
  bool handle(const ConnectionPtr& connection, const std::string& message);
  void timeMessage(const ConnectionPtr& connection, bool restart);
  void send(const ConnectionPtr& connection, const HelperProtocol::Reply& reply);
  void flush(const ConnectionPtr& connection);
  void watchStall(const ConnectionPtr& connection);
  void close(const ConnectionPtr& connection);
  bool closeIdlest(const std::string& why, const ConnectionPtr& spared = nullptr);
  void releaseReserve();
  void refillReserve(const ConnectionPtr& spared = nullptr);

  boost::asio::io_context& loop_;
  Service& service_;
  std::filesystem::path socketPath_;
  Requirement requirement_;
  Limits limits_;
  std::optional<boost::asio::posix::stream_descriptor> listening_;
  boost::asio::steady_timer retry_;
  std::set<ConnectionPtr> connections_;
  std::vector<FileDescriptor> reserve_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel
