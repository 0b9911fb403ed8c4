/*
 * Runs LoopbackHttp::get against servers inside the test process and checks both ends of the
 * exchange: the reply or error the client returns, and the bytes the server recorded. Each server
 * answers from its own thread on a port the kernel picked, so the tests ask it for that port.
 * Status and body are read only after asserting that there is a reply.
 */
#include "Platform/Net/LoopbackHttp.h"

#include <gtest/gtest.h>

#include "Net/FakeHttpServer.h"
#include "Support/Eventually.h"

namespace ostrel {
namespace {

using testing::eventually;
using testing::FakeHttpServer;

TEST(LoopbackHttp, AsksTheServiceOnTheLoopbackPortAndReadsItsReply) {
  FakeHttpServer server(FakeHttpServer::reply(200, R"({"Browser": "Chrome/156"})"));
  const auto response = LoopbackHttp::get(server.port(), "/json/version");
  ASSERT_TRUE(response.reply) << response.error;
  EXPECT_EQ(response.reply->status, 200u);
  EXPECT_EQ(response.reply->body, R"({"Browser": "Chrome/156"})");
  // The server records a connection after closing it, possibly later than get() returns, so wait
  // for the entry before calling front(), which needs a non-empty vector.
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
  const std::string request = server.requests().front();
  EXPECT_TRUE(request.starts_with("GET /json/version HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos)
      << request;

  // An error status is still a reply, so a 404 arrives with `reply` set.
  FakeHttpServer missing(FakeHttpServer::reply(404, "no such page"));
  const auto notFound = LoopbackHttp::get(missing.port(), "/json/version");
  ASSERT_TRUE(notFound.reply) << notFound.error;
  EXPECT_EQ(notFound.reply->status, 404u);
}

TEST(LoopbackHttp, EndsWithoutAReplyWhenItMustNotOrCannotHaveOne) {
  // The peer check decides before anything is sent: the service sees a connection and no bytes.
  FakeHttpServer stranger(FakeHttpServer::reply(200, "{}"));
  LoopbackHttp::Options refusing;
  std::optional<WebSocketTask::Endpoints> seen;
  // A returned text refuses the peer and becomes the error of the whole call.
  refusing.checkPeer = [&](const WebSocketTask::Endpoints& ends) -> std::optional<std::string> {
    seen = ends;
    return "not the browser";
  };
  const auto refused = LoopbackHttp::get(stranger.port(), "/json/version", refusing);
  EXPECT_FALSE(refused.reply);
  EXPECT_EQ(refused.error, "not the browser");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->remoteAddress, "127.0.0.1");
  EXPECT_EQ(seen->remotePort, stranger.port());
  ASSERT_TRUE(eventually([&] { return stranger.requests().size() == 1; }));
  EXPECT_EQ(stranger.requests().front(), "");

  FakeHttpServer talkative(FakeHttpServer::reply(200, std::string(100000, 'x')));
  LoopbackHttp::Options small;
  // The body has 100000 bytes against this limit of 1000, so the call must fail instead of
  // returning a shortened body.
  small.maximumBodySize = 1000;
  const auto tooLong = LoopbackHttp::get(talkative.port(), "/json/version", small);
  EXPECT_FALSE(tooLong.reply);
  EXPECT_FALSE(tooLong.error.empty());

  // A service that takes the request and never answers: the time-out ends the wait.
  FakeHttpServer silent("");
  LoopbackHttp::Options brief;
  brief.timeout = std::chrono::milliseconds(200);
  const auto unanswered = LoopbackHttp::get(silent.port(), "/json/version", brief);
  EXPECT_FALSE(unanswered.reply);
  EXPECT_FALSE(unanswered.error.empty());

  // Nothing in the target can end the request line and add headers of its own.
  for (const std::string target : {"json/version", "/a b", "/x\r\nHost: evil.example", ""}) {
    SCOPED_TRACE(target);
    const auto malformed = LoopbackHttp::get(stranger.port(), target);
    EXPECT_FALSE(malformed.reply);
    EXPECT_EQ(malformed.error, "not a path: " + target);
  }
  EXPECT_EQ(LoopbackHttp::get(0, "/json/version").error, "no port");
  // The one entry is the connection refused by checkPeer above, already waited for; a connection
  // recorded for a bad target would make it two.
  EXPECT_EQ(stranger.requests().size(), 1u) << "the refused targets opened no connection";
}

}  // namespace
}  // namespace ostrel
