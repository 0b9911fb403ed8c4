#include "Platform/Browser/DevToolsPort.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Net/FakeHttpServer.h"
#include "Support/Eventually.h"

namespace ostrel {
namespace {

using testing::eventually;
using testing::FakeHttpServer;

TEST(DevToolsPort, TakesOnlyThePathOfTheAddressAnnouncedForThatPort) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> address;
  };
  const auto version = [](const std::string& url) {
    return R"({"Browser": "Chrome/156.0.8078.149", "webSocketDebuggerUrl": ")" + url + R"("})";
  };
  const std::vector<Case> cases = {
      {"as the browser announces it", version("ws://127.0.0.1:9222/devtools/browser/737a"),
       "ws://127.0.0.1:9222/devtools/browser/737a"},
      {"another loopback name", version("ws://localhost:9222/devtools/browser/737a"),
       "ws://127.0.0.1:9222/devtools/browser/737a"},
      {"IPv6 loopback", version("ws://[::1]:9222/devtools/browser/737a"),
       "ws://127.0.0.1:9222/devtools/browser/737a"},
      {"another machine", version("ws://203.0.113.9:9222/devtools/browser/737a"), std::nullopt},
      {"another port", version("ws://127.0.0.1:9333/devtools/browser/737a"), std::nullopt},
      {"no port", version("ws://127.0.0.1/devtools/browser/737a"), std::nullopt},
      {"a secure address", version("wss://127.0.0.1:9222/devtools/browser/737a"), std::nullopt},
      {"a web page", version("http://127.0.0.1:9222/json"), std::nullopt},
      {"a user name before the host", version("ws://127.0.0.1:9222@evil.example:9222/x"), std::nullopt},
      {"no address", R"({"Browser": "Chrome/156"})", std::nullopt},
      {"an address that is no text", R"({"webSocketDebuggerUrl": 9222})", std::nullopt},
      {"a list", R"(["ws://127.0.0.1:9222/devtools/browser/737a"])", std::nullopt},
      {"no JSON", "<html>DevTools</html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = DevToolsPort::fromVersion(c.body, 9222);
    EXPECT_EQ(found ? std::optional(found->text) : std::nullopt, c.address);
  }
}

// The port is asked only when the process named holds it: this test program holds the fake
// service's port, so it may ask for itself and no other process may be asked for there.
TEST(DevToolsPort, AsksOnlyWhenTheBrowserItselfHoldsThePort) {
  FakeHttpServer service("");
  const std::string port = std::to_string(service.port());
  service.answer(FakeHttpServer::reply(
      200, R"({"webSocketDebuggerUrl": "ws://127.0.0.1:)" + port + R"(/devtools/browser/b1"})"));
  const auto found = DevToolsPort::ask(service.port(), ::getpid());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "ws://127.0.0.1:" + port + "/devtools/browser/b1");
  ASSERT_TRUE(eventually([&] { return service.requests().size() == 1; }));
  EXPECT_TRUE(service.requests()[0].starts_with("GET /json/version HTTP/1.1\r\n")) << service.requests()[0];

  // Named for another process (the one that started this test), the port is not asked at all.
  EXPECT_FALSE(DevToolsPort::ask(service.port(), ::getppid()));
  ASSERT_TRUE(eventually([&] { return service.requests().size() == 2; }));
  EXPECT_EQ(service.requests()[1], "");

  // Anything but a whole reply of 200 announces nothing.
  service.answer(FakeHttpServer::reply(
      404, R"({"webSocketDebuggerUrl": "ws://127.0.0.1:)" + port + R"(/devtools/browser/b1"})"));
  EXPECT_FALSE(DevToolsPort::ask(service.port(), ::getpid()));
  service.answer("");
  EXPECT_FALSE(DevToolsPort::ask(service.port(), ::getpid(), std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace ostrel
