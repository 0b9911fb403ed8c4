#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"
#include "Platform/SystemPaths.h"

#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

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

std::string entryText() {
  std::ifstream in(SystemPaths::user(".config/autostart/dev.ostrel.app.desktop"));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeEntry(const std::string& exec) {
  const auto entry = SystemPaths::user(".config/autostart/dev.ostrel.app.desktop");
  std::filesystem::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Ostrel\nExec=" << exec << "\n";
}

// Run from a build folder with nothing installed, no entry is made; one already there (an
// earlier version's) can still be switched off.
TEST(LoginItemAccess, WithoutAnInstallNoEntryIsMadeButAnOldOneCanGo) {
  testing::TempHome home;
  LoginItemAccess access(LoginItemAccess::autostart(std::nullopt));
  access.refresh();
  EXPECT_EQ(access.state(), LoginItemAccess::State::unavailable);

  writeEntry("/home/me/src/ostrel/build-run/Ostrel.app/Contents/MacOS/Ostrel");
  access.refresh();
  EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
  access.setRequested(false);
  EXPECT_FALSE(std::filesystem::exists(SystemPaths::user(".config/autostart/dev.ostrel.app.desktop")));
  EXPECT_EQ(access.state(), LoginItemAccess::State::unavailable);
  EXPECT_FALSE(access.error());
}

// An entry that starts another Ostrel application folder's program (a build folder's) is moved to
// the installed application; an entry that starts anything else is the user's and stays.
TEST(LoginItemAccess, AnEntryForAnotherOstrelStartsTheInstalledOne) {
  testing::TempHome home;
  const std::string installed = "/usr/local/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel";
  LoginItemAccess access(LoginItemAccess::autostart(installed));
  struct Case {
    std::string exec;
    std::string execAfter;
  };
  const std::vector<Case> cases = {
      {"\"/home/me/src/ostrel/build run/Ostrel.app/Contents/MacOS/Ostrel\"", installed},
      {"/home/me/.local/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel", installed},
      {installed + " --main", installed + " --main"},
      {"env OSTREL_LANG=zh_CN " + installed, "env OSTREL_LANG=zh_CN " + installed},
      {"/opt/other/Other.app/Contents/MacOS/Other", "/opt/other/Other.app/Contents/MacOS/Other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    writeEntry(c.exec);
    access.refresh();
    EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
    EXPECT_NE(entryText().find("\nExec=" + c.execAfter + "\n"), std::string::npos) << entryText();
  }
}

TEST(LoginItemAccess, ExecLineQuotesReservedCharacters) {
  EXPECT_EQ(LoginItemAccess::execLine({"/usr/bin/ostrel", "--main"}), "/usr/bin/ostrel --main");
  EXPECT_EQ(LoginItemAccess::execLine({"/a b/$x\"y"}), "\"/a b/\\$x\\\"y\"");
  EXPECT_EQ(LoginItemAccess::execLine({"/p/100%"}), "\"/p/100%%\"");
}

}  // namespace
}  // namespace ostrel
