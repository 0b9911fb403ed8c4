#pragma once

#include "Platform/Net/WebSocketTask.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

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
  // ("--remote-debugging-port=9222", DevToolsPort::ask), else the first two lines of the port
  // file in its data folder (placed by its own command line and environment). None when it keeps
  // neither (started without remote debugging); throws BrowserToolError for a port file whose
  // port or path is unusable.
  static std::optional<Url> address(const std::string& app, std::int32_t pid,
                                    const std::filesystem::path& home);

  // Connects to the browser process `pid` of `app`. Throws BrowserToolError when it keeps no
  // DevTools port (it was started without remote debugging) or the port is held by another
  // program.
  DevToolsLink(const std::string& app, std::int32_t pid, const std::filesystem::path& home);
  ~DevToolsLink();

  // The command's result object; throws BrowserToolError with the browser's error message, or
  // when no answer came within the time-out.
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      const std::optional<std::string>& session = std::nullopt);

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
  std::string failure_ = "the connection was lost";
  bool ended_ = false;  // guarded by lock_, like everything above
  std::unique_ptr<WebSocketTask> task_;
};

}  // namespace ostrel
