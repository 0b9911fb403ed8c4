#include "OstrelHelper/Controller.h"
#include "OstrelHelper/HelperLog.h"
#include "OstrelHelper/Listener.h"
#include "OstrelHelper/Service.h"
#include "OstrelKit/Helper/CodeSignature.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ostrel {
namespace {

// The daemon's listener over a controller of a fresh simulated machine, on a socket in a
// temporary system root. The test program is signed by the build as "dev.ostrel.cli", so its own
// connections are admitted.
class ListenerTest : public ::testing::Test {
 protected:
  TemporaryFolder root{"listener"};
  SystemPaths::Scope scope{{.root = root.path()}};
  HelperLog::Capture capture{[](const std::string&) {}};
  std::filesystem::path socketPath = root / "helper.sock";
  std::unique_ptr<Controller> controller;
  std::unique_ptr<Service> service;
  std::unique_ptr<Listener> listener;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the controller drives the fans, which takes root";
    auto own = CodeSignature::own();
    ASSERT_TRUE(own) << "the build signs the test program";
    controller = std::make_unique<Controller>();
    service = std::make_unique<Service>(*controller);
    listener = std::make_unique<Listener>(*service, socketPath, [team = own->teamIdentifier] {
      return CodeRequirement{team, {std::string(HelperConstants::cliIdentifier)}};
    });
    listener->start();
  }

  void TearDown() override {
    listener.reset();
    // Replies still queued refer to the service: let them run before it goes.
    if (controller) controller->queue().sync([] {});
  }

  static HelperProtocol::Reply exchange(int fd, const std::string& request) {
    EXPECT_TRUE(MessageFrame::write(fd, request));
    auto reply = MessageFrame::read(fd);
    if (!reply) {
      ADD_FAILURE() << "no reply to " << request.substr(0, 60);
      return {};
    }
    return HelperProtocol::decodeReply(*reply);
  }
};

// An answer that would not fit in a frame (here the error naming an unknown call of almost a
// whole frame) is replaced by a short error under the same id; the connection carries on.
TEST_F(ListenerTest, AnswerTooLargeForAFrameBecomesAnError) {
  auto client = LocalSocket::connect(socketPath);
  std::string request = R"({"id":5,"call":")" + std::string(MessageFrame::largestMessage - 40, 'x') + R"("})";
  ASSERT_LE(request.size(), MessageFrame::largestMessage);

  auto reply = exchange(client.get(), request);
  EXPECT_EQ(reply.id, 5u);
  EXPECT_EQ(reply.error, "reply too large");
  EXPECT_EQ(exchange(client.get(), R"({"id":6,"call":"versionWithReply:"})").text,
            HelperConstants::version());
}

// Replies to policiesWithReply: are written from the control queue. A caller that asks and asks
// but never reads is disconnected once its socket is full, and the queue (the ticks, the
// failsafe) goes on.
TEST_F(ListenerTest, CallerThatStopsReadingDoesNotHoldUpTheControlQueue) {
  auto client = LocalSocket::connect(socketPath);
  constexpr int asked = 5000;
  for (int id = 1; id <= asked; ++id) {
    std::string request = R"({"id":)" + std::to_string(id) + R"(,"call":"policiesWithReply:"})";
    if (!MessageFrame::write(client.get(), request)) break;
  }
  controller->queue().sync([] {});

  int answered = 0;
  while (MessageFrame::read(client.get())) ++answered;
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, asked);
}

}  // namespace
}  // namespace ostrel
