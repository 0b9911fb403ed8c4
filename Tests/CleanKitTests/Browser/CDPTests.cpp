#include "CleanKit/Browser/CDP.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "Browser/FakeDevTools.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::FakeDevTools;
using testing::resultFor;
using Action = FakeDevTools::Action;

CDP::Options quick(double timeout = 30) {
  return testing::admitting(timeout);
}

// The call's outcome, failing the test when it has not ended long before its own time-out: a
// call on a failed connection must end when the connection fails, not when it times out.
CDP::Reply endsPromptly(std::future<CDP::Reply> call) {
  if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the call was still waiting after its connection had failed";
    return {};
  }
  return call.get();
}

TEST(CDP, NumbersCommandsFromOneAndSendsSessionAndParamsAsGiven) {
  FakeDevTools browser([](const nlohmann::json& request) {
    return std::vector{resultFor(request, {{"ok", true}})};
  });
  CDP client(browser.url(), quick());

  const auto first = client.call("Target.getTargets");
  const auto second = client.call("Runtime.evaluate", {{"expression", "1"}}, "S1");

  ASSERT_TRUE(first.result);
  EXPECT_EQ((*first.result)["ok"], true);
  EXPECT_FALSE(first.error);
  ASSERT_TRUE(second.result);
  const auto requests = browser.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(
      requests[0],
      (nlohmann::json{{"id", 1}, {"method", "Target.getTargets"}, {"params", nlohmann::json::object()}}));
  EXPECT_EQ(requests[1], (nlohmann::json{{"id", 2},
                                         {"method", "Runtime.evaluate"},
                                         {"params", {{"expression", "1"}}},
                                         {"sessionId", "S1"}}));
}

TEST(CDP, RepliesOfEveryShapeBecomeOneResultOrOneError) {
  struct Case {
    const char* name;
    nlohmann::json reply;  // without its id
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"result object", {{"result", {{"a", 1}}}}, nlohmann::json{{"a", 1}}, std::nullopt},
      {"error with message",
       {{"error", {{"code", -32000}, {"message", "No target"}}}},
       std::nullopt,
       "No target"},
      {"error without message", {{"error", {{"code", -32601}}}}, std::nullopt, "error"},
      {"error message not a text", {{"error", {{"message", 7}}}}, std::nullopt, "error"},
      {"neither result nor error", nlohmann::json::object(), nlohmann::json::object(), std::nullopt},
      {"result that is a list", {{"result", {1, 2}}}, nlohmann::json::object(), std::nullopt},
      {"error that is no object",
       {{"error", "bad"}, {"result", {{"a", 2}}}},
       nlohmann::json{{"a", 2}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevTools browser([&](const nlohmann::json& request) {
      nlohmann::json reply = c.reply;
      reply["id"] = request["id"];
      return std::vector{Action::reply(reply)};
    });
    CDP client(browser.url(), quick());
    const auto reply = client.call("X.y");
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.error, c.error);
  }
}

TEST(CDP, SkipsEventsAndMalformedMessagesAndReadsBinaryReplies) {
  FakeDevTools browser([](const nlohmann::json& request) {
    return std::vector{
        Action::reply({{"method", "Target.targetCreated"}, {"params", nlohmann::json::object()}}),
        Action::raw(""),  // nothing: keeps the order of what follows
        Action::reply({{"id", "1"}, {"result", {{"wrong", true}}}}),
        Action::reply({{"id", 1.5}, {"result", {{"wrong", true}}}}),
        Action{Action::Kind::text, "not json", 0},
        Action::reply(nlohmann::json::array({1, 2})),
        Action::binary({{"id", request["id"]}, {"result", {{"binary", true}}}})};
  });
  CDP client(browser.url(), quick());
  const auto reply = client.call("X.y");
  ASSERT_TRUE(reply.result);
  EXPECT_EQ(*reply.result, (nlohmann::json{{"binary", true}}));
  // The loop still reads after all of that.
  EXPECT_TRUE(client.call("X.z").result);
}

// A reply nested 100,000 deep (about 200 KB) once overflowed the stack when its result was copied.
// It is dropped like any malformed message; a sane reply with the same id still ends the call.
TEST(CDP, DropsAReplyNestedTooDeep) {
  FakeDevTools browser([](const nlohmann::json& request) {
    const std::string id = request["id"].dump();
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    return std::vector{Action{Action::Kind::text, "{\"id\":" + id + ",\"result\":{\"a\":" + deep + "}}", 0},
                       resultFor(request, {{"shallow", true}})};
  });
  CDP client(browser.url(), quick());
  const auto reply = client.call("Runtime.evaluate");
  ASSERT_TRUE(reply.result);
  EXPECT_EQ(*reply.result, (nlohmann::json{{"shallow", true}}));
}

TEST(CDP, AReplyAfterItsTimeOutIsIgnored) {
  FakeDevTools browser([](const nlohmann::json& request) {
    if (request["id"] == 1) return std::vector<Action>{};
    return std::vector{resultFor({{"id", 1}}, {{"late", true}}), resultFor(request, {{"second", true}})};
  });
  CDP client(browser.url(), quick(0.3));

  const auto first = client.call("Slow.one");
  // Answered at once, yet on a loaded machine even that can take longer than the 0.3 s every call
  // of this client gets: asked again (each time after another late reply) until one comes in time.
  CDP::Reply second;
  for (int attempt = 0; attempt < 100 && !second.result; ++attempt) second = client.call("Fast.two");

  EXPECT_EQ(first.error, "timeout");
  EXPECT_FALSE(first.result);
  ASSERT_TRUE(second.result);
  EXPECT_EQ(*second.result, (nlohmann::json{{"second", true}}));
}

TEST(CDP, ClosingEndsEveryWaitingCallAndSaysNormalClosure) {
  FakeDevTools browser([](const nlohmann::json&) { return std::vector<Action>{}; });
  auto client = std::make_unique<CDP>(browser.url(), quick(60));
  std::vector<std::future<CDP::Reply>> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return client->call("Never.answered"); }));
  browser.awaitRequests(3);

  client->close();

  for (auto& call : calls) EXPECT_EQ(endsPromptly(std::move(call)).error, "timeout");
  EXPECT_EQ(client->call("After.close").error, "timeout");
  EXPECT_EQ(browser.closeCodeAfterEnd(), 1000);
  client.reset();
  EXPECT_EQ(browser.requests().size(), 3u);
}

TEST(CDP, ABrokenConnectionEndsTheCallsInFlight) {
  struct Case {
    const char* name;
    std::vector<Action> actions;
    // What the client answers, 0 when it just lets go (or when the rest of an oversized message,
    // still unread when the client lets go, makes the kernel reset the connection).
    int clientCloseCode;
  };
  const std::string oversized(2048, 'x');
  const std::vector<Case> cases = {
      {"early close without a close frame", {Action::drop()}, 0},
      {"close frame from the browser", {Action::close(1001)}, 0},
      {"frame with a reserved bit", {Action::raw(std::string("\xC1\x01x", 3))}, 1002},
      {"unknown opcode", {Action::raw(std::string("\x83\x01x", 3))}, 1002},
      {"masked frame from the server", {Action::raw(std::string("\x81\x81\x01\x02\x03\x04y", 7))}, 1002},
      {"text that is not UTF-8", {Action::raw(std::string("\x81\x02\xC3\x28", 4))}, 1007},
      {"message over the size limit", {Action::reply({{"id", 1}, {"result", {{"blob", oversized}}}})}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevTools browser([&](const nlohmann::json&) { return c.actions; });
    auto options = quick(60);
    options.maximumMessageSize = 1024;
    CDP client(browser.url(), options);
    const auto reply = endsPromptly(std::async(std::launch::async, [&] { return client.call("X.y"); }));
    EXPECT_EQ(reply.error, "timeout");
    EXPECT_FALSE(reply.result);
    if (c.clientCloseCode != 0) {
      EXPECT_EQ(browser.closeCodeAfterEnd(), c.clientCloseCode);
    }
    // Later calls end at once too.
    EXPECT_EQ(endsPromptly(std::async(std::launch::async, [&] { return client.call("X.z"); })).error,
              "timeout");
  }
}

TEST(CDP, AcceptsMessagesFarBeyondAPlainSocketsLimit) {
  // Four times what a plain socket takes (1 MiB): enough to show the client's own limit holds.
  // Every byte is copied and parsed several times on both sides, so more would cost a sanitizer
  // build minutes of processor time on a busy machine (16 MiB took 280 s under ThreadSanitizer).
  const std::string large(4 * 1024 * 1024, 'x');
  FakeDevTools browser([&](const nlohmann::json& request) {
    return std::vector{resultFor(request, {{"blob", large}})};
  });
  // The call's time-out here only guards against a hang.
  CDP client(browser.url(), quick(240));
  const auto reply = client.call("Big.reply");
  ASSERT_TRUE(reply.result);
  EXPECT_EQ((*reply.result)["blob"].get_ref<const std::string&>().size(), large.size());
}

TEST(CDP, ConnectsOnlyToABrowserOnTheLoopbackInterface) {
  // The default check finds this test program, not a browser, at the far end: nothing is sent.
  FakeDevTools browser([](const nlohmann::json& request) { return std::vector{resultFor(request, {})}; });
  CDP::Options options;
  options.timeout = 60;
  CDP client(browser.url(), options);
  EXPECT_EQ(endsPromptly(std::async(std::launch::async, [&] { return client.call("X.y"); })).error,
            "timeout");
  EXPECT_TRUE(browser.requests().empty());

  for (const char* address : {"ws://192.0.2.7:9222/devtools/browser/x", "ws://example.invalid:9222/x",
                              "wss://127.0.0.1:9222/devtools/browser/x"}) {
    SCOPED_TRACE(address);
    CDP elsewhere(*Url::parse(address), quick(60));
    EXPECT_EQ(endsPromptly(std::async(std::launch::async, [&] { return elsewhere.call("X.y"); })).error,
              "timeout");
  }
}

TEST(CDP, ManyThreadsShareOneConnection) {
  FakeDevTools browser([](const nlohmann::json& request) {
    return std::vector{resultFor(request, {{"echo", request["params"]["n"]}})};
  });
  CDP client(browser.url(), quick());
  std::vector<std::future<bool>> calls;
  for (int n = 0; n < 40; ++n) {
    calls.push_back(std::async(std::launch::async, [&, n] {
      const auto reply = client.call("Echo.n", {{"n", n}});
      return reply.result && (*reply.result)["echo"] == n;
    }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get());
  std::set<std::int64_t> ids;
  for (const auto& request : browser.requests()) ids.insert(request["id"].get<std::int64_t>());
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 40);
}

}  // namespace
}  // namespace ostrel::ChromeInspector
