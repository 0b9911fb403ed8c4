#pragma once

#include "Platform/Browser/DevToolsPort.h"
#include "Platform/Net/WebSocketTask.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

// What the browser stand-ins (osascript, open) say when they cannot do what was asked; what() is
// the text printed on standard error.
class BrowserToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stand-ins' line to one running browser: its main process for the user's home folder, and
// a DevTools connection to the address that process announces on the fixed port its command line
// names, else to the port it recorded in its data folder's "DevToolsActivePort". Requests are
// answered one at a time in the calling thread.
class DevToolsLink {
 public:
  // The main process of `app` for `home`, when exactly one runs (more than one throws).
  static std::optional<std::int32_t> mainProcess(const std::string& app, const std::filesystem::path& home);

  // The DevTools address of the browser process `pid`: announced on its fixed port
  // ("--remote-debugging-port=9222"), else the port file in its data folder (placed by its own
  // command line and environment) when the browser listens on the port the file names
  // (DevToolsPort::find). No address when it was started without remote debugging, or its port
  // does not lead to it.
  static DevToolsPort::Found address(const std::string& app, std::int32_t pid, const std::filesystem::path& home);

  // Connects to the browser process `pid` of `app`. Throws BrowserToolError when it keeps no
  // DevTools port (it was started without remote debugging), the port is held by another
  // user's program, or it does not answer there.
  DevToolsLink(const std::string& app, std::int32_t pid, const std::filesystem::path& home);
  ~DevToolsLink();

  // The command's result object; throws BrowserToolError with the browser's error message, or
  // when no answer came within the time-out.
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      const std::optional<std::string>& session = std::nullopt);

  // Sends a command on `session` as call does, and returns the "params" of the events named
  // `event` the browser sent on that session before its reply (or, when none had come, the first
  // within the time-out after it); throws as call.
  std::vector<nlohmann::json> watch(const std::string& method, const nlohmann::json& params,
                                    const std::string& session, const std::string& event);

  // What call makes of the reply message of `app`: its "result" (an empty object when that is no
  // object); an "error" of any form throws BrowserToolError with its "message" text, or "error"
  // when it holds none.
  static nlohmann::json resultOf(const nlohmann::json& reply, const std::string& app);

 private:
  void receive();  // arms the next receive; called with lock_ held, except from the constructor

  std::string app_;
  std::mutex lock_;
  std::int64_t nextID_ = 0;
  std::map<std::int64_t, std::promise<std::optional<nlohmann::json>>> waiting_;
  // Events being collected for a watch: session and event name, and what came.
  struct Watched {
    std::string session;
    std::string event;
    std::vector<nlohmann::json> events;
  };
  std::map<std::int64_t, Watched> watched_;
  std::condition_variable eventCame_;
  bool lost_ = false;  // the connection ended

  // Sends a command (collecting the events `watch` names, under the id it is sent with, which
  // `sentID` receives before the answer is awaited) and returns its result as call does.
  nlohmann::json send(const std::string& method, const nlohmann::json& params,
                      const std::optional<std::string>& session, std::optional<Watched> watch,
                      std::int64_t& sentID);
  std::string failure_ = "the connection was lost";
  bool ended_ = false;  // guarded by lock_, like everything above
  std::unique_ptr<WebSocketTask> task_;
};

}  // namespace ostrel
