/*
 * Checks that a task limited to loopback gives up with a readable reason on a foreign host, an
 * unsupported scheme or a peer its owner rejects. Each failure is read through the receive
 * callback, and the last task must give the same reason to a later send.
 */
#include "Platform/Net/WebSocketTask.h"

#include "Net/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <future>

namespace ostrel {
namespace {

std::string failureOf(WebSocketTask& task) {
  std::promise<std::string> failure;
  task.receive([&](WebSocketTask::Received received) { failure.set_value(received.error); });
  auto answer = failure.get_future();
  // The bound turns a task that never answers into an ordinary mismatch of texts instead of a
  // hanging test.
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "still waiting";
  return answer.get();
}

TEST(WebSocketTask, RefusesOtherHostsAndPeersBeforeSendingAnything) {
  WebSocketTask::Options options;
  options.loopbackOnly = true;
  WebSocketTask elsewhere(*Url::parse("ws://192.0.2.1:9222/devtools"), options);
  EXPECT_EQ(failureOf(elsewhere), "not a loopback address");

  WebSocketTask secure(*Url::parse("wss://127.0.0.1:9222/devtools"), options);
  EXPECT_EQ(failureOf(secure), "unsupported address scheme \"wss\"");

  // A listening socket that never speaks: the peer check decides before the handshake.
  testing::FakeHttpServer silent("");
  WebSocketTask::Endpoints seen;
  options.checkPeer = [&](const WebSocketTask::Endpoints& ends) -> std::optional<std::string> {
    // The addresses are copied out so that they can be compared after the task has failed; the
    // returned text becomes the task's error.
    seen = ends;
    return "not the browser";
  };
  WebSocketTask refused(*Url::parse("ws://127.0.0.1:" + std::to_string(silent.port()) + "/x"),
                        options);
  EXPECT_EQ(failureOf(refused), "not the browser");
  EXPECT_EQ(seen.remoteAddress, "127.0.0.1");
  EXPECT_EQ(seen.remotePort, silent.port());
  EXPECT_NE(seen.localPort, 0);
  std::promise<std::optional<std::string>> sent;
  refused.send("{}", [&](std::optional<std::string> error) { sent.set_value(error); });
  EXPECT_EQ(sent.get_future().get(), "not the browser");
}

}  // namespace
}  // namespace ostrel
