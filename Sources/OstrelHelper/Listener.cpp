#include "OstrelHelper/Listener.h"

#include "OstrelHelper/HelperLog.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstring>

namespace ostrel {

struct Listener::Connection {
  FileDescriptor fd;
  std::mutex writing;

  void send(const HelperProtocol::Reply& reply) {
    std::string message = HelperProtocol::encode(reply);
    // An answer that does not fit in a frame (an error quoting a huge request, a huge policy map)
    // would throw on this thread and end the daemon; the caller gets a short error instead, so it
    // still has its one reply.
    if (message.size() > MessageFrame::largestMessage) {
      message = HelperProtocol::encode({.id = reply.id, .error = "reply too large"});
    }
    std::lock_guard lock(writing);
    // Replies are written from the control queue: a caller that stops reading them holds it up
    // (the ticks, the failsafe) for at most the send time-out, then it is disconnected and every
    // later reply to it fails at once.
    if (!MessageFrame::write(fd.get(), message)) ::shutdown(fd.get(), SHUT_RDWR);
  }
};

Listener::Listener(Service& service, std::filesystem::path socketPath, Requirement requirement)
    : service_(service), socketPath_(std::move(socketPath)), requirement_(std::move(requirement)) {}

Listener::~Listener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
    for (auto& connection : connections_) ::shutdown(connection->fd.get(), SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return connections_.empty(); });
}

void Listener::start() {
  std::filesystem::create_directories(socketPath_.parent_path());
  socket_ = LocalSocket::listen(socketPath_, 0666);
  acceptor_ = std::thread([this] { accept(); });
}

void Listener::accept() {
  while (true) {
    FileDescriptor fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    int error = errno;
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (!fd) {
      if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
        HelperLog::log(fmt::format("listener stopped: {}", std::strerror(error)));
        return;
      }
      // Out of descriptors or memory for a moment: try again shortly rather than stop serving.
      if (error != EINTR && error != ECONNABORTED) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    timeval sendTimeout{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    auto connection = std::make_shared<Connection>();
    connection->fd = std::move(fd);
    connections_.push_back(connection);
    try {
      std::thread([this, connection] {
        serve(connection);
        std::lock_guard done(mutex_);
        std::erase(connections_, connection);
        idle_.notify_all();
      }).detach();
    } catch (const std::system_error& failure) {
      // No thread to serve it (the system's thread limit): drop this caller, keep the daemon.
      std::erase(connections_, connection);
      HelperLog::log(fmt::format("could not serve a connection: {}", failure.what()));
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void Listener::serve(const std::shared_ptr<Connection>& connection) {
  std::optional<PeerIdentity> peer;
  if (auto refusal = admitPeer(connection->fd.get(), requirement_(), peer)) {
    if (peer) {
      HelperLog::log(fmt::format("refused pid {} ({}): {}", peer->pid, peer->executable.string(), *refusal));
    } else {
      HelperLog::log(fmt::format("refused a connection: {}", *refusal));
    }
    ::shutdown(connection->fd.get(), SHUT_RDWR);
    return;
  }
  while (auto message = MessageFrame::read(connection->fd.get())) {
    if (!peer->stillCurrent()) {
      HelperLog::log(
          fmt::format("pid {} no longer runs {}; connection closed", peer->pid, peer->executable.string()));
      break;
    }
    HelperProtocol::Request request;
    try {
      request = HelperProtocol::decodeRequest(*message);
    } catch (const HelperProtocol::Malformed& error) {
      HelperLog::log(fmt::format("pid {}: {}", peer->pid, error.what()));
      connection->send({.id = HelperProtocol::idOf(*message).value_or(0), .error = error.what()});
      continue;
    }
    service_.handle(request, [connection](HelperProtocol::Reply reply) { connection->send(reply); });
  }
  ::shutdown(connection->fd.get(), SHUT_RDWR);
}

}  // namespace ostrel
