/*
 * Turns one browser's DevTools WebSocket into blocking calls. The constructor finds the port,
 * opens the task and arms the first receive; each message then arms the next until the connection
 * fails or the link is destroyed. send leaves a promise in waiting_ under a fresh id and blocks on
 * its future, while the receive handler fulfils the promise whose id the reply carries. Messages
 * without an id are events, kept only while a matching entry stands in watched_. lock_ guards this
 * shared state and is not held while waiting for a reply.
 */
#include "DevToolsLink.h"

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/DevToolsPort.h"
#include "Platform/Browser/ScriptingPatience.h"
#include "Platform/Net/LoopbackPeer.h"
#include "Platform/Text/JsonText.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ostrel {
namespace {

// How long the browser may take to answer the connection and each request: 5 s on a user's
// machine, more where the run is many times slower (ScriptingPatience).
std::chrono::milliseconds answerWithin() {
  return std::chrono::milliseconds(std::lround(ScriptingPatience::atLeast(5) * 1000));
}

}  // namespace

std::optional<std::int32_t> DevToolsLink::mainProcess(const std::string& app,
                                                      const std::filesystem::path& home) {
  const auto pids = BrowserInstall::mainProcesses(app, home);
  if (pids.empty()) return std::nullopt;
  if (pids.size() > 1) throw BrowserToolError("more than one " + app + " is running");
  return pids.front();
}

DevToolsPort::Found DevToolsLink::address(const std::string& app, std::int32_t pid,
                                          const std::filesystem::path& home) {
  const auto arguments = BrowserInstall::arguments(pid);
  const auto folder = BrowserInstall::processDataFolder(app, pid, arguments, home);
  return DevToolsPort::find(pid, arguments, folder.value_or(""), true, answerWithin());
}

DevToolsLink::DevToolsLink(const std::string& app, std::int32_t pid, const std::filesystem::path& home)
    : app_(app) {
  const auto found = address(app, pid, home);
  if (!found.address) {
    const auto fixed = BrowserInstall::debuggingPort(BrowserInstall::arguments(pid));
    if (found.heldByOtherUser) {
      throw BrowserToolError("the DevTools port " + std::to_string(*found.heldByOtherUser) + " of " + app +
                             " is held by another user's program");
    }
    if (fixed) throw BrowserToolError(app + " does not answer on its DevTools port " + std::to_string(*fixed));
    throw BrowserToolError(app + " does not allow scripting: it was started without remote debugging");
  }
  const Url& url = *found.address;

  WebSocketTask::Options options;
  options.maximumMessageSize = 64 * 1024 * 1024;
  options.connectTimeout = answerWithin();
  options.loopbackOnly = true;
  // The port file may be left over from an earlier run whose port another program holds now.
  options.checkPeer = [pid, app](const WebSocketTask::Endpoints& ends) -> std::optional<std::string> {
    // The connection is looked up by both its ends, and pid has to be among the owners. The text
    // returned is the reason for refusing the peer. pid and app are captured by value because the
    // options move into the task, which outlives the constructor's parameters.
    const auto owners =
        LoopbackPeer::owners(ends.localAddress, ends.localPort, ends.remoteAddress, ends.remotePort);
    if (std::find(owners.begin(), owners.end(), pid) == owners.end()) {
      return "the DevTools port of " + app + " is held by another program";
    }
    return std::nullopt;
  };
  task_ = std::make_unique<WebSocketTask>(url, std::move(options));
  receive();
}

DevToolsLink::~DevToolsLink() {
  task_->cancel(1000);
  {
    std::lock_guard guard(lock_);
    ended_ = true;  // a message still being handed over no longer arms another receive
  }
  // Done with lock_ released, so a handler still waiting for the lock can take it, see ended_ and
  // return while the task is being destroyed.
  task_.reset();
}

void DevToolsLink::receive() {
  if (ended_) return;
  task_->receive([this](WebSocketTask::Received received) {
    std::lock_guard guard(lock_);
    if (!received.message) {
      // failure_ is set before the promises are fulfilled, because a woken send reads it for its
      // error text. A waiting watch is woken through lost_, and no further receive is armed.
      failure_ = received.error;
      lost_ = true;
      eventCame_.notify_all();
      for (auto& [id, waiter] : waiting_) waiter.set_value(std::nullopt);
      waiting_.clear();
      return;
    }
    auto message = JsonText::parse(received.message->data);
    if (message.is_object() && !message.contains("id") && !watched_.empty()) {
      const auto session = message.find("sessionId");
      const auto method = message.find("method");
      for (auto& [id, watch] : watched_) {
        if (session != message.end() && method != message.end() && *session == watch.session &&
            *method == watch.event) {
          watch.events.push_back(message.value("params", nlohmann::json::object()));
          eventCame_.notify_all();
        }
      }
    }
    if (message.is_object() && message.contains("id") && message["id"].is_number_integer()) {
      const auto found = waiting_.find(message["id"].get<std::int64_t>());
      if (found != waiting_.end()) {
        found->second.set_value(std::move(message));
        waiting_.erase(found);
      }
    }
    // This re-arms with lock_ still held by the handler. lock_ is not recursive, so the next
    // handler must run from a later delivery and not inside this call.
    receive();
  });
}

std::vector<nlohmann::json> DevToolsLink::watch(const std::string& method, const nlohmann::json& params,
                                                const std::string& session, const std::string& event) {
  std::int64_t id = 0;
  try {
    // The watch is registered together with the request, so events arriving ahead of the reply are
    // already collected. send fills id before it waits, which lets the catch below remove the
    // right entry after a time-out; ids start at 1, so an id still 0 removes nothing.
    send(method, params, session, Watched{session, event, {}}, id);
  } catch (const BrowserToolError&) {
    std::lock_guard guard(lock_);
    watched_.erase(id);
    throw;
  }
  std::unique_lock guard(lock_);
  eventCame_.wait_for(guard, answerWithin(), [&] { return !watched_[id].events.empty() || lost_; });
  auto events = std::move(watched_[id].events);
  watched_.erase(id);
  return events;
}

nlohmann::json DevToolsLink::call(const std::string& method, const nlohmann::json& params,
                                  const std::optional<std::string>& session) {
  std::int64_t id = 0;
  return send(method, params, session, std::nullopt, id);
}

nlohmann::json DevToolsLink::send(const std::string& method, const nlohmann::json& params,
                                  const std::optional<std::string>& session, std::optional<Watched> watch,
                                  std::int64_t& sentID) {
  std::future<std::optional<nlohmann::json>> answer;
  nlohmann::json request{{"method", method}, {"params", params}};
  if (session) request["sessionId"] = *session;
  {
    std::lock_guard guard(lock_);
    request["id"] = ++nextID_;
    // Waiter and watch are in place before the message leaves, so even an immediate reply finds
    // them.
    answer = waiting_[nextID_].get_future();
    if (watch) watched_[nextID_] = std::move(*watch);
  }
  sentID = request["id"];
  const std::int64_t id = request["id"];
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them, after the
  // waiter has been registered.
  task_->send(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
              [this, id](const std::optional<std::string>& error) {
                if (!error) return;
                std::lock_guard guard(lock_);
                // The receive handler or a time-out may have removed the entry already. Whoever
                // finds it under lock_ sets the promise and erases it, so no promise is set twice,
                // which would throw.
                if (const auto found = waiting_.find(id); found != waiting_.end()) {
                  failure_ = *error;
                  found->second.set_value(std::nullopt);
                  waiting_.erase(found);
                }
              });
  if (answer.wait_for(answerWithin()) != std::future_status::ready) {
    std::lock_guard guard(lock_);
    // Without this the entry would stay until a late reply or the end of the connection; a late
    // reply now finds no waiter and is dropped.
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
  // A missing or non-object result becomes an empty object, so callers can search it for keys
  // without checking its type.
  return result != reply.end() && result->is_object() ? *result : nlohmann::json::object();
}

}  // namespace ostrel
