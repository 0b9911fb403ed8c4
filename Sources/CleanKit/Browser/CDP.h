#pragma once

#include "Platform/Net/Url.h"
#include "Platform/Net/WebSocketTask.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::ChromeInspector {

// A client of one browser's DevTools protocol over one WebSocket connection. Any number of
// threads may issue commands at once; each command gets a fresh message id (1, 2, 3, ...), its
// caller waits for the reply with that id, and every call ends within the time-out even when the
// browser never answers. Events the browser pushes are read and dropped.
//
// Only a loopback address is ever connected to, and only when the process holding the far end is
// a supported browser's main program run by this user (checked from the kernel's socket tables
// before anything is sent); any other peer makes every call end with "timeout".
class CDP {
 public:
  struct Options {
    double timeout = 8.0;                               // seconds each call waits for its reply
    std::size_t maximumMessageSize = 64 * 1024 * 1024;  // larger incoming messages end the connection
    // Who may be at the far end: the refusal text, or none to go on. The default accepts only a
    // browser (browserPeerRefusal).
    std::function<std::optional<std::string>(const WebSocketTask::Endpoints&)> checkPeer;
  };

  // Exactly one of the two is present: the result object (empty when the reply held no "result"
  // object), or the error text: the browser's error "message" ("error" when it gave none), or
  // "timeout" when no reply came in time, the request could not be sent, the connection failed
  // or the client was closed.
  struct Reply {
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
  };

  // Starts connecting at once; never fails: a bad or unreachable endpoint shows as failing calls.
  explicit CDP(const Url& endpoint);
  CDP(const Url& endpoint, Options options);
  ~CDP();  // closes the connection
  CDP(const CDP&) = delete;
  CDP& operator=(const CDP&) = delete;

  // Sends {"id", "method", "params", "sessionId" (only with a session)} and waits for the reply.
  Reply call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
             const std::optional<std::string>& session = std::nullopt);

  // Closes the connection with code 1000 and ends every waiting call with "timeout"; later calls
  // end with "timeout" at once.
  void close();

  // A message from the browser as the client reads it: the reply's integer "id" and what call
  // returns for it. None for an event, any other message without such an id, and a text that is
  // not JSON or nests too deep (JsonText), which the client drops.
  struct Decoded {
    std::int64_t id = 0;
    Reply reply;
  };
  static std::optional<Decoded> decode(std::string_view message);

 private:
  struct Waiter {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::optional<Reply> value;
  };

  void receive();
  void received(WebSocketTask::Received received);
  void finish(std::int64_t id, std::optional<Reply> value);
  void finishAll();

  Options options_;
  std::mutex lock_;  // guards nextID_ and waiting_ only
  std::int64_t nextID_ = 0;
  std::map<std::int64_t, std::shared_ptr<Waiter>> waiting_;
  std::mutex arming_;                    // guards ended_ and the arming of the next receive
  bool ended_ = false;                   // the client is being destroyed
  std::unique_ptr<WebSocketTask> task_;  // last, so it goes first and no handler outlives the rest
};

// The default peer check: the far end of the connection must be held by the main program of a
// supported browser that runs as this user and keeps its data in this user's home folder
// (SystemPaths::home()). None when it is; else why not.
std::optional<std::string> browserPeerRefusal(const WebSocketTask::Endpoints& ends);

}  // namespace ostrel::ChromeInspector
