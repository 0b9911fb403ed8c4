/*
 * Drives HelperClient over real Unix sockets against listeners in the test process itself.
 * FakeDaemon takes connections, sends the go-ahead the client waits for, records requests and lets
 * a test's function choose the reply; tests that need a full queue, a hang-up, a refusal or a late
 * go-ahead build their own listener instead. A listener has to exist before the client's first
 * call unless its absence is the point, and failures are told apart by the error's kind, payload
 * or text.
 */
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "OstrelKit/Helper/HelperClient.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace ostrel {
namespace {

using HelperProtocol::Reply;
using HelperProtocol::Request;

// A stand-in daemon on a socket in a temporary folder. The answer function gives the reply to a
// request, or nothing to leave it unanswered.
class FakeDaemon {
 public:
  using Answer = std::function<std::optional<Reply>(const Request&)>;

  // Listens before the thread starts, so a client can connect as soon as the constructor returns;
  // the kernel queues it until serve accepts.
  explicit FakeDaemon(Answer answer) : answer_(std::move(answer)) {
    listener_ = LocalSocket::listen(path(), 0600);
    thread_ = std::thread([this] { serve(); });
  }
  // serve looks at stop_ again once its 10 ms poll ends, so an idle daemon is joined quickly. The
  // join has to come before the members go, because the thread uses them.
  ~FakeDaemon() {
    stop_ = true;
    thread_.join();
  }

  std::filesystem::path path() const { return folder_ / "helper.sock"; }
  int connections() const { return connections_; }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Serves the listener and all clients from one thread. In each round fds[0] is the listener and
  // fds[i] belongs to clients[i - 1], and the rest of the loop has to keep that pairing.
  void serve() {
    std::vector<FileDescriptor> clients;
    while (!stop_) {
      std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
      for (auto& client : clients) fds.push_back({client.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        // The new client is appended without an entry in fds, so the loop below leaves it for the
        // next round and the indices of the others still match.
        clients.emplace_back(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        MessageFrame::write(clients.back().get(), HelperProtocol::encode(HelperProtocol::Notice{.goAhead = true}));
        ++connections_;
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        auto message = MessageFrame::read(fds[i].fd);
        if (!message) {
          // Only closed here; erasing it now would shift the clients behind it away from their fds
          // entries. The erase_if at the end of the round drops it.
          clients[i - 1].reset();
          continue;
        }
        auto request = HelperProtocol::decodeRequest(*message);
        {
          // Recorded before the answer goes out, so a test that has its reply finds the request in
          // requests().
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        if (auto reply = answer_(request)) {
          // Answer functions need not know the request's id; it is copied here. An empty answer
          // sends nothing and leaves the caller waiting.
          reply->id = request.id;
          MessageFrame::write(fds[i].fd, HelperProtocol::encode(*reply));
        }
      }
      std::erase_if(clients, [](const FileDescriptor& fd) { return !fd; });
    }
  }

  TemporaryFolder folder_{"fake-daemon"};
  FileDescriptor listener_;
  Answer answer_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> connections_ = 0;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// Deadlines that only cap a hang: the fake daemon answers when a loaded machine lets it. A test
// of a deadline shortens it for a daemon that stays silent whatever the load.
HelperClient::Options optionsFor(const FakeDaemon& daemon) {
  // The fake daemon runs in this process, so its socket belongs to the test's own user, and that
  // is the uid the client is told to expect.
  return {.socketPath = daemon.path(),
          .daemonUid = ::getuid(),
          .shortDeadline = std::chrono::seconds(60),
          .longDeadline = std::chrono::seconds(60)};
}

// An empty value makes a reply without text, which setPolicy takes as success; that differs from
// no reply at all, which is an empty outer optional.
std::optional<Reply> text(std::optional<std::string> value) {
  return Reply{.text = std::move(value)};
}

TEST(HelperClient, CarriesTheThreeCalls) {
  FakeDaemon daemon([](const Request& request) -> std::optional<Reply> {
    switch (request.call) {
      case HelperProtocol::Call::version:
        return text("1/1.1.13");
      case HelperProtocol::Call::setPolicy:
        return text(request.fan == 7 ? std::optional<std::string>("invalid rpm") : std::nullopt);
      case HelperProtocol::Call::policies:
        return text(R"({"0":{"fixed":{"rpm":"inf"}},"1":{"auto":{}}})");
    }
    return std::nullopt;
  });
  HelperClient client(optionsFor(daemon));

  EXPECT_EQ(client.version(), "1/1.1.13");
  client.setPolicy(FanPolicy::fixed(INFINITY), -1);
  EXPECT_EQ(daemon.requests().back().fan, -1);
  EXPECT_EQ(daemon.requests().back().policy, R"({"fixed":{"rpm":"inf"}})");
  try {
    // The fake refuses by fan number alone, so its words in the error show that the client passed
    // the bad speed on and took the daemon's text as the reason.
    client.setPolicy(FanPolicy::fixed(-5), 7);
    ADD_FAILURE() << "a refused policy must fail";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.kind(), FanControlError::Kind::helper);
    EXPECT_STREQ(error.what(), "invalid rpm");
  }
  auto policies = client.policies();
  ASSERT_EQ(policies.size(), 2u);
  EXPECT_EQ(policies[0], FanPolicy::fixed(INFINITY));
  EXPECT_EQ(daemon.connections(), 1);  // one cached connection for every call
}

TEST(HelperClient, ARequestTooLargeForAFrameFailsAndTheConnectionServesOn) {
  FakeDaemon daemon([](const Request&) { return text("1/1.1.13"); });
  HelperClient client(optionsFor(daemon));
  std::vector<CurvePoint> points;
  // Temperatures rise from 20 to 79.999 and speeds from 1000.5 to 60999.5, so the points are in
  // order and it is their number that makes the request too large.
  for (int i = 0; i < 60'000; ++i) points.push_back({20 + i * 0.001, 1000.5 + i});
  try {
    client.setPolicy(FanPolicy::curve(FanCurve(points, CurveSensor::cpu)), 0);
    ADD_FAILURE() << "a request beyond a frame must fail";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.kind(), FanControlError::Kind::helper);
    EXPECT_STREQ(error.what(), "the request is too large to send to the helper");
  }
  // Not even a part of the request may reach the daemon, or the next one would start in the middle
  // of a frame.
  EXPECT_TRUE(daemon.requests().empty());
  EXPECT_EQ(client.version(), "1/1.1.13");
}

TEST(HelperClient, EmptyPolicyMapAndUndecodableReply) {
  std::string reply = "{}";
  FakeDaemon daemon([&](const Request&) { return text(reply); });
  HelperClient client(optionsFor(daemon));
  EXPECT_TRUE(client.policies().empty());
  reply = R"({"x":{"auto":{}}})";
  // Unlike PolicyStore::load, which drops a bad key and keeps the rest, the client fails the whole
  // reply.
  EXPECT_THROW(client.policies(), PolicyCoding::DecodingError);
  reply = "[]";
  EXPECT_THROW(client.policies(), PolicyCoding::DecodingError);
}

TEST(HelperClient, SilentDaemonFailsAtTheDeadlineAndIsNotAskedAgainOnThatConnection) {
  std::atomic<bool> silent = true;
  FakeDaemon daemon([&](const Request&) { return silent ? std::nullopt : text("1/1.1.13"); });
  auto options = optionsFor(daemon);
  // Only the long deadline is shortened, so the 300 ms in the error show that setPolicy runs under
  // that one; version keeps its 60 s.
  options.longDeadline = std::chrono::milliseconds(300);
  HelperClient client(options);
  try {
    client.setPolicy(FanPolicy::fixed(2000), 0);
    ADD_FAILURE() << "no answer must fail";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.kind(), FanControlError::Kind::helperUnavailable);
    EXPECT_EQ(error.payload(), "no answer within 300 ms");
  }
  silent = false;
  EXPECT_EQ(client.version(), "1/1.1.13");
  EXPECT_EQ(daemon.connections(), 2);
}

// A daemon that takes no callers while its queue is full: connecting waits, but no longer than
// the call's deadline.
TEST(HelperClient, ADaemonWhoseQueueIsFullFailsAtTheDeadline) {
  TemporaryFolder folder("full-queue");
  const auto path = folder / "helper.sock";
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<FileDescriptor> waiting;  // callers never taken, until one more finds no room
  for (;;) {
    // Non-blocking, so a full queue gives EAGAIN at once instead of holding up the test. A backlog
    // of 0 may still admit callers, so the loop fills the queue until that happens; the cap of 100
    // stops it if it never does.
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    waiting.push_back(std::move(fd));
    ASSERT_LT(waiting.size(), 100u);
  }

  HelperClient client({.socketPath = path, .daemonUid = ::getuid(), .shortDeadline = std::chrono::milliseconds(200)});
  // Runs on another thread so that this one can step in if the call hangs. Success would return
  // the version, which the final comparison rejects.
  auto call = std::async(std::launch::async, [&]() -> std::string {
    try {
      return client.version();
    } catch (const FanControlError& error) {
      return error.payload();
    }
  });
  // A client that waits for room without end is let go (its connection refused) after a minute.
  if (call.wait_for(std::chrono::minutes(1)) != std::future_status::ready) listener.reset();
  EXPECT_EQ(call.get(), "no answer within 200 ms");
}

TEST(HelperClient, DefaultDeadlinesNameTheirSeconds) {
  HelperClient::Options options;
  EXPECT_EQ(options.shortDeadline, std::chrono::seconds(3));
  EXPECT_EQ(options.longDeadline, std::chrono::seconds(10));
}

TEST(HelperClient, WithoutADaemonEveryCallFailsAndTheNextOneTriesAgain) {
  TemporaryFolder folder("no-daemon");
  HelperClient client({.socketPath = folder / "helper.sock", .daemonUid = ::getuid()});
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      client.version();
      ADD_FAILURE() << "no daemon must fail";
    } catch (const FanControlError& error) {
      EXPECT_EQ(error.kind(), FanControlError::Kind::helperUnavailable);
      EXPECT_NE(std::string(error.what()).find("Install it on Ostrel's Fans page (Allow…)"),
                std::string::npos);
    }
  }
}

TEST(HelperClient, RefusesAListenerThatIsNotTheDaemonsUser) {
  FakeDaemon daemon([](const Request&) { return text("1/1.1.13"); });
  auto options = optionsFor(daemon);
  // A uid the listener cannot have, since this process made it.
  options.daemonUid = ::getuid() + 1;
  HelperClient client(options);
  try {
    client.version();
    ADD_FAILURE() << "a listener of another user must be refused";
  } catch (const FanControlError& error) {
    EXPECT_NE(error.payload().find("is not the helper (not root)"), std::string::npos);
  }
  // The fake sends its go-ahead regardless, so an empty list shows that the client refused before
  // it wrote a request.
  EXPECT_TRUE(daemon.requests().empty());
}

// The call ends when the connection does, not at its deadline (far away here): whether the
// daemon hangs up after reading the request or the client is reset meanwhile.
TEST(HelperClient, LostConnectionFailsThePendingCallAtOnce) {
  TemporaryFolder folder("hang-up");
  auto path = folder / "helper.sock";
  auto listener = LocalSocket::listen(path, 0600);
  // Takes one request and returns without a reply; leaving the lambda closes the connection, which
  // is the hang-up.
  std::thread daemon([&] {
    FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    MessageFrame::write(connection.get(), HelperProtocol::encode(HelperProtocol::Notice{.goAhead = true}));
    MessageFrame::read(connection.get());
  });
  HelperClient hungUpOn(
      {.socketPath = path, .daemonUid = ::getuid(), .shortDeadline = std::chrono::seconds(30)});
  try {
    hungUpOn.version();
    ADD_FAILURE() << "a lost connection must fail the call";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.payload(), "the helper closed the connection");
  }
  daemon.join();

  FakeDaemon silent([](const Request&) { return std::nullopt; });
  HelperClient client(optionsFor(silent));
  // Waits until the request has arrived, so the reset hits a call in progress and not an idle
  // client.
  std::thread reset([&] {
    while (silent.requests().empty()) std::this_thread::yield();
    client.reset();
  });
  try {
    client.version();
    ADD_FAILURE() << "a reset must fail the pending call";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.payload(), "the helper closed the connection");
  }
  reset.join();
}

// A daemon that refuses this program says why before it closes the connection (after saying it
// was checking it): the call fails with the daemon's reason, which the app can tell from any other
// failure.
TEST(HelperClient, ARefusedProgramIsToldTheDaemonsReason) {
  TemporaryFolder folder("refused");
  auto path = folder / "helper.sock";
  auto listener = LocalSocket::listen(path, 0600);
  std::thread daemon([&] {
    FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // This notice is not the final word: the client has to read on to the refusal, and has to
    // prefer it to the closing that follows at the end of the lambda.
    MessageFrame::write(connection.get(), HelperProtocol::encode(HelperProtocol::Notice{.checking = true}));
    MessageFrame::write(connection.get(),
                        HelperProtocol::encode(HelperProtocol::Notice{.refused = "runs with LD_PRELOAD set"}));
  });
  HelperClient client({.socketPath = path, .daemonUid = ::getuid(), .shortDeadline = std::chrono::seconds(60)});
  try {
    client.version();
    ADD_FAILURE() << "a refused program must fail the call";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.kind(), FanControlError::Kind::refused);
    EXPECT_EQ(error.payload(), "runs with LD_PRELOAD set");
    EXPECT_STREQ(error.what(), "the fan helper refuses this program: runs with LD_PRELOAD set");
    // The reason can be cut back out of the full message; a message of another kind, as below,
    // gives nothing.
    EXPECT_EQ(FanControlError::refusalIn(error.what()), "runs with LD_PRELOAD set");
  }
  daemon.join();
  EXPECT_EQ(FanControlError::refusalIn(FanControlError::helperUnavailable("no answer within 3 s").what()),
            std::nullopt);
}

// The client writes its request only once the daemon said go ahead (the daemon notes the program
// first, and closes a connection on which bytes wait already).
TEST(HelperClient, WritesNothingBeforeTheGoAhead) {
  TemporaryFolder folder("go-ahead");
  auto path = folder / "helper.sock";
  auto listener = LocalSocket::listen(path, 0600);
  std::atomic<bool> wroteEarly = false;
  std::thread daemon([&] {
    FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A client that wrote at once has its request here well within this.
    pollfd early{.fd = connection.get(), .events = POLLIN, .revents = 0};
    // poll gives 0 when the 300 ms pass quietly, so any other result, a hang-up included, counts
    // as written early.
    wroteEarly = ::poll(&early, 1, 300) != 0;
    MessageFrame::write(connection.get(), HelperProtocol::encode(HelperProtocol::Notice{.goAhead = true}));
    if (auto message = MessageFrame::read(connection.get())) {
      auto request = HelperProtocol::decodeRequest(*message);
      MessageFrame::write(connection.get(), HelperProtocol::encode(Reply{.id = request.id, .text = "1/1.1.13"}));
    }
  });
  HelperClient client({.socketPath = path, .daemonUid = ::getuid(), .shortDeadline = std::chrono::seconds(60)});
  EXPECT_EQ(client.version(), "1/1.1.13");
  daemon.join();
  EXPECT_FALSE(wroteEarly) << "the request was written before the go-ahead";
}

TEST(HelperClient, BlockingGivesUpAfterItsTimeoutInWholeSeconds) {
  FakeDaemon daemon([](const Request&) { return std::nullopt; });
  HelperClient client(optionsFor(daemon));
  try {
    client.blocking<std::string>(std::chrono::milliseconds(250), [](HelperClient& c) { return c.version(); });
    ADD_FAILURE() << "must time out";
  } catch (const FanControlError& error) {
    // 250 ms cut to whole seconds is 0. The client's own deadlines are 60 s, so it is the timeout
    // given to blocking that ends the call.
    EXPECT_EQ(error.payload(), "timed out after 0s");
  }
  FakeDaemon answering([](const Request&) { return text("1/1.1.13"); });
  HelperClient quick(optionsFor(answering));
  EXPECT_EQ(quick.blocking<std::string>(std::chrono::seconds(60), [](HelperClient& c) { return c.version(); }),
            "1/1.1.13");
}

}  // namespace
}  // namespace ostrel
