#pragma once

#include "OstrelHelper/Service.h"
#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/FileDescriptor.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

// The daemon's socket in place of the Mach service. Every connection is identified first
// (PeerIdentity) and checked against the client requirement; a refused caller is logged and
// disconnected before anything it sent is read. An admitted caller's requests are decoded by the
// shared codec (a malformed one is answered with an error and logged) and handed to the service,
// after checking again that the peer still runs the program it was admitted with.
//
// One thread accepts and one thread serves each connection; replies may come from the control
// queue. A caller that leaves its replies unread until a reply cannot be sent within 2 s is
// disconnected. A reply too large for a frame goes out as the error "reply too large". The
// socket is readable and writable by everyone (0666): the check is the signature.
class Listener {
 public:
  using Requirement = std::function<CodeRequirement()>;

  Listener(Service& service, std::filesystem::path socketPath, Requirement requirement);
  // Closes the socket and every connection and waits for their threads.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Creates the socket (and its folder) and starts accepting. Throws std::system_error.
  void start();

 private:
  struct Connection;
  void accept();
  void serve(const std::shared_ptr<Connection>& connection);

  Service& service_;
  std::filesystem::path socketPath_;
  Requirement requirement_;
  FileDescriptor socket_;
  std::thread acceptor_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Connection>> connections_;  // those being served
};

}  // namespace ostrel
