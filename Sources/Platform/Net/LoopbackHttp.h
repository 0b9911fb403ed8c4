#pragma once

#include "Platform/Net/WebSocketTask.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// One plain HTTP/1.1 GET to a service on this machine's loopback interface (127.0.0.1, or ::1),
// such as the address a browser announces on its DevTools port:
//
//   GET /json/version HTTP/1.1
//   Host: 127.0.0.1:9222
//
// It blocks the calling thread until the whole reply has come, the connection failed or the
// time-out passed; nothing is kept between calls.
namespace LoopbackHttp {

struct Options {
  // The loopback address asked: IPv4's (false) or IPv6's (true).
  bool v6 = false;
  // Limit on connecting, sending and reading the reply together.
  std::chrono::milliseconds timeout{5000};
  // A longer reply body fails the request.
  std::size_t maximumBodySize = 64 * 1024;
  // Asked once the TCP connection stands, before the request is sent: a refusal text ends the
  // request with that text as its error, and nothing is sent.
  std::function<std::optional<std::string>(const WebSocketTask::Endpoints&)> checkPeer;
};

// Exactly one of the two is set: the reply (any status), or why there is none.
struct Response {
  struct Reply {
    unsigned status = 0;
    std::string body;
  };
  std::optional<Reply> reply;
  std::string error;
};

// GET `target` (a path beginning with "/") from 127.0.0.1:`port` (or [::1]:`port`). A port of 0 or
// a target that does not begin with "/" fails at once.
Response get(std::uint16_t port, const std::string& target, const Options& options = {});

}  // namespace LoopbackHttp
}  // namespace ostrel
