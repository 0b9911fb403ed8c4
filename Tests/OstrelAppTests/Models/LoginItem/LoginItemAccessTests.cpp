#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"

#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace ostrel {
namespace {

struct FakeService {
  LoginItemAccess::Status status = LoginItemAccess::Status::notRegistered;
  std::optional<std::string> failure;
  int registers = 0, unregisters = 0;
  LoginItemAccess::Operations operations() {
    return {[this] { return status; },
            [this] {
              ++registers;
              if (failure) throw std::runtime_error(*failure);
              status = LoginItemAccess::Status::enabled;
            },
            [this] {
              ++unregisters;
              status = LoginItemAccess::Status::notRegistered;
            }};
  }
};

TEST(LoginItemAccess, AwaitingApprovalCountsAsRequested) {
  FakeService service;
  service.status = LoginItemAccess::Status::requiresApproval;
  LoginItemAccess access(service.operations());
  access.setRequested(true);
  EXPECT_EQ(service.registers, 0);
  EXPECT_TRUE(access.requested());
  access.setRequested(false);
  EXPECT_EQ(service.unregisters, 1);
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);
}

TEST(LoginItemAccess, FailureIsShownAndClearedOnceEnabled) {
  FakeService service;
  service.failure = "Operation not permitted";
  LoginItemAccess access(service.operations());
  access.setRequested(true);
  EXPECT_EQ(access.error(), "Launch at login: Operation not permitted");
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);
  service.status = LoginItemAccess::Status::enabled;
  access.refresh();
  EXPECT_FALSE(access.error().has_value());
  service.status = LoginItemAccess::Status::other;
  access.refresh();
  EXPECT_EQ(access.state(), LoginItemAccess::State::unknown);
  EXPECT_FALSE(access.requested());
}

TEST(LoginItemAccess, AutostartEntryStartsTheExecutable) {
  testing::TempHome home;
  LoginItemAccess access(LoginItemAccess::autostart("/opt/My Apps/Ostrel.app/Contents/MacOS/Ostrel"));
  access.refresh();
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);
  access.setRequested(true);
  EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
  std::ifstream in(SystemPaths::user(".config/autostart/dev.ostrel.app.desktop"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/Ostrel.app/Contents/MacOS/Ostrel\"\n"), std::string::npos);
  access.setRequested(false);
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);

  LoginItemAccess bare(LoginItemAccess::autostart(std::nullopt));
  bare.refresh();
  EXPECT_EQ(bare.state(), LoginItemAccess::State::unavailable);
}

TEST(LoginItemAccess, ExecLineQuotesReservedCharacters) {
  EXPECT_EQ(LoginItemAccess::execLine({"/usr/bin/ostrel", "--main"}), "/usr/bin/ostrel --main");
  EXPECT_EQ(LoginItemAccess::execLine({"/a b/$x\"y"}), "\"/a b/\\$x\\\"y\"");
  EXPECT_EQ(LoginItemAccess::execLine({"/p/100%"}), "\"/p/100%%\"");
}

}  // namespace
}  // namespace ostrel
