#include "DevToolsLink.h"

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/DevToolsPort.h"
#include "Platform/Net/LoopbackPeer.h"
#include "Platform/Text/JsonText.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace ostrel {
namespace {

constexpr auto answerWithin = std::chrono::seconds(5);

}  // namespace

std::optional<std::int32_t> DevToolsLink::mainProcess(const std::string& app,
                                                      const std::filesystem::path& home) {
  const auto pids = BrowserInstall::mainProcesses(app, home);
  if (pids.empty()) return std::nullopt;
  if (pids.size() > 1) throw BrowserToolError("more than one " + app + " is running");
  return pids.front();
}

std::optional<Url> DevToolsLink::address(const std::string& app, std::int32_t pid,
                                         const std::filesystem::path& home) {
  const auto arguments = BrowserInstall::arguments(pid);
  // A fixed port is announced on the port itself; the port file may be left from an older run.
  if (const auto fixed = BrowserInstall::debuggingPort(arguments)) {
    if (auto announced = DevToolsPort::ask(*fixed, pid, answerWithin)) return announced;
  }
  const auto folder = BrowserInstall::dataFolder(app, arguments, home, BrowserInstall::configFolder(pid));
  std::ifstream file(folder.value_or("") / "DevToolsActivePort");
  std::string port;
  std::string path;
  if (!std::getline(file, port) || !std::getline(file, path) || port.empty() ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto url = port.size() <= 5 ? Url::loopback("ws", std::stoll(port), path) : std::nullopt;
  if (!url) throw BrowserToolError(app + " recorded an unusable DevTools port");
  return url;
}

DevToolsLink::DevToolsLink(const std::string& app, std::int32_t pid, const std::filesystem::path& home)
    : app_(app) {
  const auto url = address(app, pid, home);
  if (!url) {
    if (const auto fixed = BrowserInstall::debuggingPort(BrowserInstall::arguments(pid))) {
      throw BrowserToolError(app + " does not answer on its DevTools port " + std::to_string(*fixed));
    }
    throw BrowserToolError(app + " does not allow scripting: it was started without remote debugging");
  }

  WebSocketTask::Options options;
  options.maximumMessageSize = 64 * 1024 * 1024;
  options.connectTimeout = answerWithin;
  options.loopbackOnly = true;
  // The port file may be left over from an earlier run whose port another program holds now.
  options.checkPeer = [pid, app](const WebSocketTask::Endpoints& ends) -> std::optional<std::string> {
    const auto owners =
        LoopbackPeer::owners(ends.localAddress, ends.localPort, ends.remoteAddress, ends.remotePort);
    if (std::find(owners.begin(), owners.end(), pid) == owners.end()) {
      return "the DevTools port of " + app + " is held by another program";
    }
    return std::nullopt;
  };
  task_ = std::make_unique<WebSocketTask>(*url, std::move(options));
  receive();
}

DevToolsLink::~DevToolsLink() {
  task_->cancel(1000);
  {
    std::lock_guard guard(lock_);
    ended_ = true;  // a message still being handed over no longer arms another receive
  }
  task_.reset();
}

void DevToolsLink::receive() {
  if (ended_) return;
  task_->receive([this](WebSocketTask::Received received) {
    std::lock_guard guard(lock_);
    if (!received.message) {
      failure_ = received.error;
      for (auto& [id, waiter] : waiting_) waiter.set_value(std::nullopt);
      waiting_.clear();
      return;
    }
    auto message = JsonText::parse(received.message->data);
    if (message.is_object() && message.contains("id") && message["id"].is_number_integer()) {
      const auto found = waiting_.find(message["id"].get<std::int64_t>());
      if (found != waiting_.end()) {
        found->second.set_value(std::move(message));
        waiting_.erase(found);
      }
    }
    receive();
  });
}

nlohmann::json DevToolsLink::call(const std::string& method, const nlohmann::json& params,
                                  const std::optional<std::string>& session) {
  std::future<std::optional<nlohmann::json>> answer;
  nlohmann::json request{{"method", method}, {"params", params}};
  if (session) request["sessionId"] = *session;
  {
    std::lock_guard guard(lock_);
    request["id"] = ++nextID_;
    answer = waiting_[nextID_].get_future();
  }
  const std::int64_t id = request["id"];
  task_->send(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
              [this, id](const std::optional<std::string>& error) {
                if (!error) return;
                std::lock_guard guard(lock_);
                if (const auto found = waiting_.find(id); found != waiting_.end()) {
                  failure_ = *error;
                  found->second.set_value(std::nullopt);
                  waiting_.erase(found);
                }
              });
  if (answer.wait_for(answerWithin) != std::future_status::ready) {
    std::lock_guard guard(lock_);
    waiting_.erase(id);
    throw BrowserToolError(app_ + " did not answer " + method);
  }
  const auto reply = answer.get();
  if (!reply) {
    std::lock_guard guard(lock_);
    throw BrowserToolError("cannot reach " + app_ + ": " + failure_);
  }
  return resultOf(*reply, app_);
}

nlohmann::json DevToolsLink::resultOf(const nlohmann::json& reply, const std::string& app) {
  if (const auto error = reply.find("error"); error != reply.end()) {
    std::string message = "error";
    if (error->is_object()) {
      const auto text = error->find("message");
      if (text != error->end() && text->is_string()) message = text->get<std::string>();
    }
    throw BrowserToolError(app + ": " + message);
  }
  const auto result = reply.find("result");
  return result != reply.end() && result->is_object() ? *result : nlohmann::json::object();
}

}  // namespace ostrel
