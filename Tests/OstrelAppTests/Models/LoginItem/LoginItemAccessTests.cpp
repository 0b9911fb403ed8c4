#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"
#include "Platform/SystemPaths.h"

#include "OstrelL10n/L10n.h"
#include "Support/HangingShare.h"
#include "Support/MonitorFakes.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/ScopedVariable.h"
#include "Support/TempHome.h"
#include "Support/TemporaryFolder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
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
  int reads = 0, registers = 0, unregisters = 0;
  LoginItemAccess::Operations operations() {
    return {[this] {
              ++reads;
              return status;
            },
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
  testing::FakeLoop loop;
  FakeService service;
  service.status = LoginItemAccess::Status::requiresApproval;
  LoginItemAccess access(service.operations(), loop);
  access.setRequested(true);
  loop.run();
  EXPECT_EQ(service.registers, 0);
  EXPECT_TRUE(access.requested());
  access.setRequested(false);
  loop.run();
  EXPECT_EQ(service.unregisters, 1);
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);
}

TEST(LoginItemAccess, FailureIsShownAndClearedOnceEnabled) {
  testing::FakeLoop loop;
  FakeService service;
  service.failure = "Operation not permitted";
  LoginItemAccess access(service.operations(), loop);
  access.setRequested(true);
  loop.run();
  EXPECT_EQ(access.error(), "Launch at login: Operation not permitted");
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);
  service.status = LoginItemAccess::Status::enabled;
  access.refresh();
  loop.run();
  EXPECT_FALSE(access.error().has_value());
  service.status = LoginItemAccess::Status::other;
  access.refresh();
  loop.run();
  EXPECT_EQ(access.state(), LoginItemAccess::State::unknown);
  EXPECT_FALSE(access.requested());
}

// The entry is read and written on a worker, never on the window's thread: until the worker
// answers the state is the one last read and the switch shows what was asked for; answers come in
// the order asked, and observers hear of each.
TEST(LoginItemAccess, ReadsAndWritesOnAWorkerInTheOrderAsked) {
  testing::FakeLoop loop;
  loop.holdWorkers = true;
  FakeService service;
  LoginItemAccess access(service.operations(), loop);
  int told = 0;
  const int token = access.subscribe([&] { ++told; });
  access.refresh();
  access.setRequested(true);
  access.refresh();
  EXPECT_EQ(service.reads, 0);
  EXPECT_EQ(access.state(), LoginItemAccess::State::unknown) << "nothing read yet";
  EXPECT_TRUE(access.requested()) << "what was asked for, while it waits";
  EXPECT_TRUE(access.busy());

  loop.holdWorkers = false;
  loop.run();
  // The first read, then the change (a read, the register, a read): the read asked after the
  // change is the change's own read after it.
  EXPECT_EQ(service.registers, 1);
  EXPECT_EQ(service.reads, 3);
  EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(access.busy());

  loop.holdWorkers = true;
  access.setRequested(false);
  EXPECT_FALSE(access.requested()) << "shows what was asked while it is written";
  EXPECT_EQ(access.state(), LoginItemAccess::State::enabled) << "the state last read";
  EXPECT_EQ(service.unregisters, 0);
  service.failure = "Permission denied";
  access.setRequested(true);  // switched back on before the worker ran: made after the first
  EXPECT_TRUE(access.requested());
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(service.unregisters, 1);
  EXPECT_EQ(service.registers, 2);
  EXPECT_EQ(access.error(), "Launch at login: Permission denied");
  EXPECT_FALSE(access.requested()) << "the failed write leaves it off";
  EXPECT_EQ(told, 4);

  access.unsubscribe(token);
  access.refresh();
  loop.run();
  EXPECT_EQ(told, 4);
  EXPECT_EQ(access.error(), "Launch at login: Permission denied") << "a read keeps the error while off";
}

// A model gone before its worker answers is not touched by the answer.
TEST(LoginItemAccess, AnAnswerAfterTheModelIsGoneIsDropped) {
  testing::FakeLoop loop;
  FakeService service;
  loop.holdWorkers = true;
  {
    LoginItemAccess access(service.operations(), loop);
    access.setRequested(true);
  }
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(service.registers, 1) << "the write still happens";
}

TEST(LoginItemAccess, AutostartEntryStartsTheExecutable) {
  testing::FakeLoop loop;
  testing::TempHome home;
  LoginItemAccess access(LoginItemAccess::autostart("/opt/My Apps/Ostrel.app/Contents/MacOS/Ostrel"), loop);
  access.refresh();
  loop.run();
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);
  access.setRequested(true);
  loop.run();
  EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
  std::ifstream in(SystemPaths::user(".config/autostart/dev.ostrel.app.desktop"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/Ostrel.app/Contents/MacOS/Ostrel\"\n"), std::string::npos);
  access.setRequested(false);
  loop.run();
  EXPECT_EQ(access.state(), LoginItemAccess::State::off);

  LoginItemAccess bare(LoginItemAccess::autostart(std::nullopt), loop);
  bare.refresh();
  loop.run();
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
  testing::FakeLoop loop;
  testing::TempHome home;
  LoginItemAccess access(LoginItemAccess::autostart(std::nullopt), loop);
  access.refresh();
  loop.run();
  EXPECT_EQ(access.state(), LoginItemAccess::State::unavailable);

  writeEntry("/home/me/src/ostrel/build-run/Ostrel.app/Contents/MacOS/Ostrel");
  access.refresh();
  loop.run();
  EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
  access.setRequested(false);
  loop.run();
  EXPECT_FALSE(std::filesystem::exists(SystemPaths::user(".config/autostart/dev.ostrel.app.desktop")));
  EXPECT_EQ(access.state(), LoginItemAccess::State::unavailable);
  EXPECT_FALSE(access.error());
}

// An entry that starts another Ostrel application folder's program (a build folder's) is moved to
// the installed application; an entry that starts anything else is the user's and stays.
TEST(LoginItemAccess, AnEntryForAnotherOstrelStartsTheInstalledOne) {
  testing::FakeLoop loop;
  testing::TempHome home;
  const std::string installed = "/usr/local/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel";
  LoginItemAccess access(LoginItemAccess::autostart(installed), loop);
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
    loop.run();
    EXPECT_EQ(access.state(), LoginItemAccess::State::enabled);
    EXPECT_NE(entryText().find("\nExec=" + c.execAfter + "\n"), std::string::npos) << entryText();
  }
}

TEST(LoginItemAccess, ExecLineQuotesReservedCharacters) {
  EXPECT_EQ(LoginItemAccess::execLine({"/usr/bin/ostrel", "--main"}), "/usr/bin/ostrel --main");
  EXPECT_EQ(LoginItemAccess::execLine({"/a b/$x\"y"}), "\"/a b/\\\\$x\\\\\"y\"");
  EXPECT_EQ(LoginItemAccess::execLine({"/p/100%"}), "\"/p/100%%\"");
}

// A session starts the entry as GLib reads it: the key file's escapes undone (a value holding a
// backslash it does not know is refused whole), the words unquoted as the shell does, then "%%"
// made "%". Every awkward program path comes back as it was.
TEST(LoginItemAccess, ExecLineIsReadBackByGLibAsTheArgumentsGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"/opt/ostrel/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel"},
      {"/home/ana/opt/$HOME/Ostrel.app/Contents/MacOS/Ostrel"},
      {"/srv/a b/`x`/\"q\"/back\\slash/it's/Ostrel", "--main"},
      {"/p/100%/tab\there/new\nline/Ostrel", "a;b|c&d"},
      {"/p/~user/(x)/*?#<>=/Ostrel"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    const std::string entry = "[Desktop Entry]\nExec=" + LoginItemAccess::execLine(arguments) + "\n";
    GKeyFile* keys = g_key_file_new();
    GError* error = nullptr;
    ASSERT_TRUE(g_key_file_load_from_data(keys, entry.data(), entry.size(), G_KEY_FILE_NONE, &error));
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", &error);
    g_key_file_free(keys);
    ASSERT_NE(exec, nullptr) << error->message << "\n" << entry;
    gint count = 0;
    gchar** words = nullptr;
    const bool parsed = g_shell_parse_argv(exec, &count, &words, &error);
    g_free(exec);
    ASSERT_TRUE(parsed) << error->message << "\n" << entry;
    std::vector<std::string> read;
    for (gint at = 0; at < count; ++at) {
      std::string word = words[at];
      for (size_t percent = word.find("%%"); percent != std::string::npos; percent = word.find("%%", percent + 1))
        word.erase(percent, 1);
      read.push_back(word);
    }
    g_strfreev(words);
    EXPECT_EQ(read, arguments) << entry;
  }
}

// ~/.config a link onto a share that does not answer or answers every call with EIO, outside the
// home or mounted at ~/nas: the entry is not looked at (the state is unknown, not "off"), turning
// it on or off fails saying why, and the share is asked nothing.
TEST(LoginItemAccess, AnEntryOnAShareIsNeitherAskedNorConcludedAbsent) {
  L10n::setOverride(Language::english);
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const testing::ScopedVariable config("XDG_CONFIG_HOME", testing::ScopedVariable::unset);
  for (const testing::ShareKind kind : {testing::ShareKind::Silent, testing::ShareKind::FailsEveryCall}) {
    for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
      SCOPED_TRACE(place.name);
      testing::expectOutcome(testing::inHangingShare(place.point, kind, [&](testing::HangingShare& share) {
        share.linkFrom(home + "/.config", "config");
        const SystemPaths::Scope scope({.home = home});
        const auto operations = LoginItemAccess::autostart("/opt/Ostrel.app/Contents/MacOS/Ostrel");
        const std::size_t before = share.asked().size();
        std::string failures;
        const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
          if (operations.status() != LoginItemAccess::Status::other) failures += "the state was concluded; ";
          for (const auto& change : {operations.registerItem, operations.unregisterItem}) {
            try {
              change();
              failures += "a change went through; ";
            } catch (const std::exception& failure) {
              if (std::string(failure.what()) != "on a network share that is not answered")
                failures += std::string("a change failed as ") + failure.what() + "; ";
            }
          }
        });
        if (!ended.empty()) return ended;
        if (share.asked().size() != before) return std::string("the share was asked");
        return failures;
      }));
    }
  }
  L10n::setOverride(std::nullopt);
}

}  // namespace
}  // namespace ostrel
