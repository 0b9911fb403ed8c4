#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::testing {

// A listening socket on 127.0.0.1 (or, with `v6`, on ::1 only) held by the test process, answering
// every connection with the same bytes once the request's head has come (or never, when `answer`
// is empty). It records what each connection sent: a connection closed before sending anything
// shows as an empty text.
class FakeHttpServer {
 public:
  explicit FakeHttpServer(std::string answer, bool v6 = false) : answer_(std::move(answer)) {
    listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6) {
      const int only = 1;
      ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      socklen_t length = sizeof address;
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin6_port);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      socklen_t length = sizeof address;
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    }
    EXPECT_EQ(::listen(listener_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Answers later connections with these bytes instead.
  void answer(std::string bytes) {
    std::lock_guard guard(lock_);
    answer_ = std::move(bytes);
  }

  // What each connection sent, in the order they came, once it has ended.
  std::vector<std::string> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

  static std::string reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  // Waits up to 50 ms for the descriptor, so the thread sees `stop_` soon.
  static bool ready(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 50) > 0;
  }

  void serve() {
    while (!stop_) {
      if (!ready(listener_)) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string received;
      bool answered = false;
      std::string answer;
      {
        std::lock_guard guard(lock_);
        answer = answer_;
      }
      while (!stop_) {
        if (!ready(connection)) continue;
        char buffer[4096];
        const auto count = ::read(connection, buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
        if (!answered && !answer.empty() && received.find("\r\n\r\n") != std::string::npos) {
          answered = true;
          // A client that stops reading early closes its end; no SIGPIPE for that.
          for (std::size_t sent = 0; sent < answer.size();) {
            const auto count = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
          }
          ::shutdown(connection, SHUT_WR);
        }
      }
      ::close(connection);
      std::lock_guard guard(lock_);
      requests_.push_back(std::move(received));
    }
  }

  std::string answer_;  // guarded by lock_
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace ostrel::testing
