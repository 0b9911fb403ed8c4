#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>  // before Asio (Boost 1.74's coroutine header uses std::exchange unannounced)
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "CleanKit/Browser/CDP.h"
#include "Platform/Net/Url.h"
#include "Platform/Net/WebSocketTask.h"

namespace ostrel::testing {

// A DevTools endpoint played by the test: a WebSocket server on 127.0.0.1 that hands every request
// to the test's responder and does what it answers, in order: send a text or binary message, write
// raw bytes (a broken frame), close with a code, or drop the connection. Connections are served
// one after another on the server's own thread.
class FakeDevTools {
 public:
  struct Action {
    enum class Kind { text, binary, raw, close, drop };
    Kind kind = Kind::text;
    std::string data;
    int code = 1000;

    static Action reply(const nlohmann::json& message) { return {Kind::text, message.dump(), 0}; }
    static Action binary(const nlohmann::json& message) { return {Kind::binary, message.dump(), 0}; }
    static Action raw(std::string bytes) { return {Kind::raw, std::move(bytes), 0}; }
    static Action close(int code) { return {Kind::close, {}, code}; }
    static Action drop() { return {Kind::drop, {}, 0}; }
  };
  using Responder = std::function<std::vector<Action>(const nlohmann::json& request)>;

  explicit FakeDevTools(Responder responder) : responder_(std::move(responder)) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeDevTools() {
    stopping_ = true;
    // Shutting the sockets down wakes the server's blocking accept or read.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    {
      std::lock_guard guard(lock_);
      if (activeSocket_ >= 0) ::shutdown(activeSocket_, SHUT_RDWR);
      changed_.notify_all();
    }
    thread_.join();
  }

  Url url() const {
    return *Url::parse("ws://127.0.0.1:" + std::to_string(port_) + "/devtools/browser/fake");
  }

  std::vector<nlohmann::json> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

  // Waits until `count` requests have come in (or the server has stopped).
  void awaitRequests(std::size_t count) const {
    std::unique_lock wait(lock_);
    changed_.wait(wait, [&] { return requests_.size() >= count || stopping_; });
  }

  // The close code of the last connection that ended with a close frame from the client; 0 when
  // none did. Waits until that connection is over.
  int closeCodeAfterEnd() const {
    std::unique_lock wait(lock_);
    changed_.wait(wait, [&] { return ended_ > 0 || stopping_; });
    return closeCode_;
  }

  int connections() const {
    std::lock_guard guard(lock_);
    return connections_;
  }

 private:
  using tcp = boost::asio::ip::tcp;

  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error) return;
      {
        std::lock_guard guard(lock_);
        activeSocket_ = socket.native_handle();
        ++connections_;
      }
      talk(std::move(socket));
      std::lock_guard guard(lock_);
      activeSocket_ = -1;
      ++ended_;
      changed_.notify_all();
    }
  }

  void talk(tcp::socket socket) {
    namespace websocket = boost::beast::websocket;
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.read_message_max(64 * 1024 * 1024);
    boost::system::error_code error;
    ws.accept(error);
    if (error) return;
    for (;;) {
      boost::beast::flat_buffer buffer;
      ws.read(buffer, error);
      if (error) {
        std::lock_guard guard(lock_);
        closeCode_ = error == websocket::error::closed ? static_cast<int>(ws.reason().code) : 0;
        return;
      }
      const auto request =
          nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
      {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
        changed_.notify_all();
      }
      for (const auto& action : responder_(request)) {
        switch (action.kind) {
          case Action::Kind::text:
          case Action::Kind::binary:
            ws.text(action.kind == Action::Kind::text);
            ws.write(boost::asio::buffer(action.data), error);
            break;
          case Action::Kind::raw:
            boost::asio::write(ws.next_layer(), boost::asio::buffer(action.data), error);
            break;
          case Action::Kind::close:
            ws.close(websocket::close_reason(static_cast<std::uint16_t>(action.code)), error);
            return;
          case Action::Kind::drop:
            ws.next_layer().close(error);
            return;
        }
        if (error) return;
      }
    }
  }

  Responder responder_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<nlohmann::json> requests_;
  int activeSocket_ = -1;
  int connections_ = 0;
  int ended_ = 0;
  int closeCode_ = 0;
  std::thread thread_;
};

// Answers {"id": <the request's id>, "result": result}.
inline FakeDevTools::Action resultFor(const nlohmann::json& request, const nlohmann::json& result) {
  return FakeDevTools::Action::reply({{"id", request["id"]}, {"result", result}});
}

// Client options whose peer check lets the test's own server through (the real check admits
// browsers only), with calls waiting `timeout` seconds for their replies.
inline ChromeInspector::CDP::Options admitting(double timeout) {
  ChromeInspector::CDP::Options options;
  options.timeout = timeout;
  options.checkPeer = [](const WebSocketTask::Endpoints&) { return std::optional<std::string>(); };
  return options;
}

}  // namespace ostrel::testing
