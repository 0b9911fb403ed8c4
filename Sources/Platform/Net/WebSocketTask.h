#pragma once

#include "Platform/Net/Url.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// One WebSocket client connection (RFC 6455 over plain TCP, "ws://" addresses): what a DevTools
// client needs of the platform's web-socket task. It connects as soon as it is made, sends text
// messages, hands over incoming text or binary messages one receive at a time, and closes with a
// close code.
//
// The connection runs on a thread of its own; every completion handler is called on that thread
// (never inside the call that registered it) and may call send, receive and cancel again. Sends
// and a receive asked for before the connection stands wait for it. Once the connection has
// failed or been cancelled, every pending and later send and receive completes with the reason.
class WebSocketTask {
 public:
  // The two ends of the TCP connection, addresses as text ("127.0.0.1", "::1").
  struct Endpoints {
    std::string localAddress;
    std::uint16_t localPort = 0;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
  };

  struct Options {
    // A larger incoming message fails the connection (and with it every pending receive).
    std::size_t maximumMessageSize = 1 << 20;
    // Limit on connecting and the opening handshake together.
    std::chrono::milliseconds connectTimeout{10000};
    // Only addresses of the loopback interface are tried; a host that resolves to none of them
    // fails with "not a loopback address" before any packet is sent.
    bool loopbackOnly = false;
    // Asked once the TCP connection stands, before the handshake is sent: a refusal text ends the
    // connection with that text as the failure. Runs on the connection's thread.
    std::function<std::optional<std::string>(const Endpoints&)> checkPeer;
  };

  struct Message {
    bool binary = false;
    std::string data;  // text messages as their UTF-8 bytes
  };

  // Exactly one of the two is set.
  struct Received {
    std::optional<Message> message;
    std::string error;
  };

  WebSocketTask(Url url, Options options);
  // Drops the connection (without a close handshake) and waits until the handlers it still owed
  // have been called with the failure.
  ~WebSocketTask();
  WebSocketTask(const WebSocketTask&) = delete;
  WebSocketTask& operator=(const WebSocketTask&) = delete;

  // Queues one text message; `done` gets nothing once it was written, else the failure text.
  void send(std::string text, std::function<void(std::optional<std::string> error)> done);
  // Waits for the next incoming message. Only one receive may be pending at a time.
  void receive(std::function<void(Received)> done);
  // Sends a close frame with `closeCode` and no reason, then drops the connection. Messages not
  // yet written are dropped; a pending receive completes with an error.
  void cancel(std::uint16_t closeCode);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
