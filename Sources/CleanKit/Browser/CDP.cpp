/*
 * Sends commands over one WebSocket and hands each reply to the thread blocked on it. A call
 * registers a waiter under a new id, sends, and sleeps until that waiter is done; the receive loop
 * decodes each message, ends the matching waiter and arms the next receive. Time-outs, send
 * errors, connection failures and closing all go through the same map of waiters, so whoever
 * removes an entry first decides how its call ends.
 */
#include "CleanKit/Browser/CDP.h"

#include "AgentCore/Processes/ProcessTable.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Net/LoopbackPeer.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace ostrel::ChromeInspector {

// Each holder has to pass, apart from those skipped below, so one foreign process among several is
// enough to refuse the connection.
std::optional<std::string> browserPeerRefusal(const WebSocketTask::Endpoints& ends) {
  const auto pids =
      LoopbackPeer::owners(ends.localAddress, ends.localPort, ends.remoteAddress, ends.remotePort);
  if (pids.empty()) return "no process of this user holds the DevTools port";
  for (const auto pid : pids) {
    // A program a holder is starting shares its sockets until it replaces its program: the
    // holder it came from answers for it.
    const auto stat = ProcessStat::read(pid, SystemPaths::procRoot());
    // With holders 100 and 101, where 100 started 101, 101 is skipped and 100 is checked. A pid
    // whose stat cannot be read is not skipped and must pass the checks itself.
    if (stat && stat->parent != pid && std::find(pids.begin(), pids.end(), stat->parent) != pids.end()) continue;
    const auto identity = ProcessTable::identity(pid);
    if (!identity) return "the process holding the DevTools port cannot be identified";
    if (identity->uid != ::geteuid()) return "the DevTools port is held by another user's process";
    if (!BrowserInstall::appOf(identity->executable, ProcessTable::arguments(pid), SystemPaths::home(),
                               pid)) {
      return "the DevTools port is held by " + identity->executable + ", not by a browser";
    }
  }
  return std::nullopt;
}

CDP::CDP(const Url& endpoint) : CDP(endpoint, Options{}) {}

CDP::CDP(const Url& endpoint, Options options) : options_(std::move(options)) {
  WebSocketTask::Options socket;
  socket.maximumMessageSize = options_.maximumMessageSize;
  socket.loopbackOnly = true;
  socket.checkPeer = options_.checkPeer ? options_.checkPeer : browserPeerRefusal;
  task_ = std::make_unique<WebSocketTask>(endpoint, std::move(socket));
  // Needs task_ in place; without this first receive no reply would ever be read.
  receive();
}

CDP::~CDP() {
  close();
  {
    std::lock_guard guard(arming_);
    ended_ = true;  // a message still being handed over no longer arms another receive
  }
  // Done after arming_ is released: a handler on that thread may be waiting for it in receive(),
  // and joining while holding it would block both.
  task_.reset();  // waits for the connection's thread; its handlers still see every member
}

CDP::Reply CDP::call(const std::string& method, const nlohmann::json& params,
                     const std::optional<std::string>& session) {
  // Shared with finish, which still has to release the waiter's lock when the caller can already
  // wake and return.
  auto waiter = std::make_shared<Waiter>();
  std::int64_t id = 0;
  {
    std::lock_guard guard(lock_);
    id = ++nextID_;
    // Registered before sending, so a reply or send error that arrives at once finds its entry.
    waiting_[id] = waiter;
  }
  nlohmann::json request{{"id", id}, {"method", method}, {"params", params}};
  if (session) request["sessionId"] = *session;
  std::string text;
  try {
    text = request.dump();
  } catch (const nlohmann::json::exception&) {
    // The text stays empty, so nothing is sent and the wait below returns at once with "timeout".
    finish(id, std::nullopt);  // a text that is not UTF-8 cannot be sent
  }
  if (!text.empty()) {
    task_->send(std::move(text), [this, id](std::optional<std::string> error) {
      if (error) finish(id, std::nullopt);
    });
  }

  std::unique_lock wait(waiter->lock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.timeout);
  if (!waiter->changed.wait_until(wait, deadline, [&] { return waiter->done; })) {
    // finish takes this same lock, so it must be free here. If another thread has already removed
    // the entry, finish does nothing, and the second wait lets that thread store its reply, which
    // is then returned although the deadline has passed.
    wait.unlock();
    finish(id, std::nullopt);  // unless the reply won the race, this resumes the caller itself
    wait.lock();
    waiter->changed.wait(wait, [&] { return waiter->done; });
  }
  if (!waiter->value) return {std::nullopt, "timeout"};
  return std::move(*waiter->value);
}

void CDP::close() {
  task_->cancel(1000);
  finishAll();
}

void CDP::receive() {
  // Held across the arming so that ended_ cannot change between the check and the receive. The
  // handler must not run inside task_->receive, since it would lock arming_ again.
  std::lock_guard guard(arming_);
  if (ended_) return;
  task_->receive([this](WebSocketTask::Received received) { this->received(std::move(received)); });
}

std::optional<CDP::Decoded> CDP::decode(std::string_view text) {
  const nlohmann::json message = JsonText::parse(text);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer()) return std::nullopt;
  // Begins as a success with an empty object, so {"id": 4} and {"id": 4, "result": []} both give
  // an empty result.
  Decoded received{id->get<std::int64_t>(), {nlohmann::json::object(), std::nullopt}};
  const auto error = message.find("error");
  const auto result = message.find("result");
  // An error object wins over a result in the same message, because the assignment replaces both
  // halves of the reply.
  if (error != message.end() && error->is_object()) {
    const auto text = error->find("message");
    received.reply = {std::nullopt, text != error->end() && text->is_string() ? text->get<std::string>() : "error"};
  } else if (result != message.end() && result->is_object()) {
    received.reply.result = *result;
  }
  return received;
}

void CDP::received(WebSocketTask::Received received) {
  if (!received.message) return finishAll();  // the connection failed or was closed: stop reading
  if (auto reply = decode(received.message->data)) finish(reply->id, std::move(reply->reply));
  receive();
}

void CDP::finish(std::int64_t id, std::optional<Reply> value) {
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard guard(lock_);
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) return;  // already ended by the reply, a time-out or a failure
    waiter = std::move(found->second);
    waiting_.erase(found);
  }
  // lock_ is released by now; no thread holds it together with a waiter's lock, so the two cannot
  // deadlock.
  std::lock_guard guard(waiter->lock);
  waiter->done = true;
  waiter->value = std::move(value);
  waiter->changed.notify_all();
}

void CDP::finishAll() {
  std::map<std::int64_t, std::shared_ptr<Waiter>> taken;
  {
    std::lock_guard guard(lock_);
    // Taking the whole map at once means a later finish for these ids finds nothing and cannot end
    // a waiter twice.
    taken.swap(waiting_);
  }
  for (auto& [id, waiter] : taken) {
    std::lock_guard guard(waiter->lock);
    waiter->done = true;
    waiter->value.reset();
    waiter->changed.notify_all();
  }
}

}  // namespace ostrel::ChromeInspector
