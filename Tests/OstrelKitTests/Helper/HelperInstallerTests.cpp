#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyStore.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace ostrel {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(HelperInstaller, JobFileIsExact) {
  SystemPaths::Scope scope({.root = "/"});
  EXPECT_EQ(
      HelperInstaller::plist("/Library/PrivilegedHelperTools/dev.ostrel.helper",
                             "/Applications/Ostrel.app/Contents/Helpers/ostrel-helper"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key><string>dev.ostrel.helper</string>\n"
      "    "
      "<key>ProgramArguments</key><array><string>/Library/PrivilegedHelperTools/dev.ostrel.helper</string>"
      "<string>--source</string><string>/Applications/Ostrel.app/Contents/Helpers/ostrel-helper</string></"
      "array>\n"
      "    <key>MachServices</key><dict><key>dev.ostrel.helper</key><true/></dict>\n"
      "    <key>RunAtLoad</key><true/>\n"
      "    <key>KeepAlive</key><true/>\n"
      "    <key>StandardErrorPath</key><string>/var/log/dev.ostrel.helper.log</string>\n"
      "</dict>\n"
      "</plist>");
}

TEST(HelperInstaller, JobFileEscapesOnlyAmpersandAndLessThan) {
  auto withoutSource = HelperInstaller::plist("/bin/x", std::nullopt);
  EXPECT_NE(withoutSource.find("<array><string>/bin/x</string></array>"), std::string::npos);
  auto escaped = HelperInstaller::plist("/bin/x", "/Applications/a&b<c>\"d'.app");
  EXPECT_NE(escaped.find("<string>/Applications/a&amp;b&lt;c>\"d'.app</string>"), std::string::npos);
}

TEST(HelperInstaller, CommandsQuoteEveryPathAndStopAtTheFirstFailure) {
  TemporaryFolder root("installer-root");
  SystemPaths::Scope scope({.root = root.path()});
  ::setenv("OSTREL_LAUNCHCTL", "/opt/launch ctl", 1);
  auto install = HelperInstaller::installCommand("/Apps/It's here/ostrel-helper", "/tmp/job.plist");
  auto uninstall = HelperInstaller::uninstallCommand();
  ::unsetenv("OSTREL_LAUNCHCTL");

  std::string r = root.path().string();
  EXPECT_NE(install.find("'/opt/launch ctl' bootout system/dev.ostrel.helper 2>/dev/null; /bin/mkdir -p"),
            std::string::npos);
  EXPECT_NE(install.find("-m 755 '/Apps/It'\\''s here/ostrel-helper' '" + r +
                         "/Library/PrivilegedHelperTools/dev.ostrel.helper'"),
            std::string::npos);
  EXPECT_NE(install.find(" && /usr/bin/install -o root -g root -m 644 '/tmp/job.plist' '" + r +
                         "/Library/LaunchDaemons/dev.ostrel.helper.plist' && "),
            std::string::npos);
  EXPECT_NE(install.find("OSTREL_SYSTEM_ROOT='" + r + "'"), std::string::npos);
  EXPECT_TRUE(
      install.ends_with("bootstrap system '" + r + "/Library/LaunchDaemons/dev.ostrel.helper.plist'"));

  EXPECT_NE(uninstall.find("/bin/rm -f '" + r + "/Library/LaunchDaemons/dev.ostrel.helper.plist' '" + r +
                           "/Library/PrivilegedHelperTools/dev.ostrel.helper' '" +
                           PolicyStore::path().string() + "' '" + r + "/var/run/dev.ostrel.helper.sock'"),
            std::string::npos);
  EXPECT_FALSE(uninstall.ends_with("true"));
}

// Without root the command goes through pkexec, whose failures are told apart: a dismissed dialog,
// no password prompt on this system at all (pkexec missing, or its words for no polkit authority
// or no authentication agent), and the command's own failure. Run in a child without root, with
// stand-ins of pkexec on its search path.
TEST(HelperInstaller, APasswordPromptThatCannotBeShownIsSaidSo) {
  TemporaryFolder folder("pkexec");
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  struct Case {
    const char* pkexec;  // the stand-in's script; none: no pkexec at all
    std::string failure;
  };
  const std::string noPrompt(HelperInstaller::noPasswordPrompt);
  const std::vector<Case> cases = {
      {"echo 'Error getting authority: Error initializing authority: Could not connect: No such file or "
       "directory' >&2; exit 127",
       noPrompt},
      {"echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", noPrompt},
      {nullptr, noPrompt},
      {"exit 126", "cancelled by user"},
      {"echo 'sh: 1: launchctl: not found' >&2; exit 127", "privileged install failed: sh: 1: launchctl: not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pkexec ? c.pkexec : "(no pkexec)");
    const auto bin = folder / "bin";
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    std::filesystem::permissions(bin, std::filesystem::perms(0755));
    if (c.pkexec) {
      std::ofstream(bin / "pkexec") << "#!/bin/sh\n" << c.pkexec << "\n";
      std::filesystem::permissions(bin / "pkexec", std::filesystem::perms(0755));
    }
    const std::string failure = testing::unprivileged([&]() -> std::string {
      if (::setenv("PATH", bin.c_str(), 1) != 0) return "no PATH";
      try {
        HelperInstaller::runPrivileged("true");
        return "succeeded";
      } catch (const FanControlError& error) {
        return error.what();
      } catch (const std::exception& error) {
        return std::string("other error: ") + error.what();
      }
    });
    EXPECT_EQ(failure, c.failure);
  }
}

TEST(HelperInstaller, InstalledOnlyWithBothFiles) {
  TemporaryFolder root("installer-root");
  SystemPaths::Scope scope({.root = root.path()});
  EXPECT_FALSE(HelperInstaller::isInstalled());
  auto binary = SystemPaths::system(HelperConstants::installedBinary);
  std::filesystem::create_directories(binary.parent_path());
  std::ofstream(binary) << "x";
  EXPECT_FALSE(HelperInstaller::isInstalled());
  auto job = SystemPaths::system(HelperConstants::launchdPlist);
  std::filesystem::create_directories(job.parent_path());
  std::ofstream(job) << "x";
  EXPECT_TRUE(HelperInstaller::isInstalled());
}

// The installed application's helper, never a build folder's when there is an install: the
// user's own install before the system's, and the other desktop's Applications folders last.
TEST(HelperInstaller, LocatesTheInstalledApplicationsHelper) {
  TemporaryFolder root("installer-root");
  TemporaryFolder home("installer-home");
  SystemPaths::Scope scope({.root = root.path(), .home = home.path()});
  EXPECT_EQ(HelperInstaller::locateHelperBinary(), std::nullopt);
  auto install = [](const std::filesystem::path& app) {
    for (const char* program : {"Contents/MacOS/Ostrel", "Contents/Helpers/ostrel-helper"}) {
      std::filesystem::create_directories((app / program).parent_path());
      std::filesystem::copy_file("/bin/true", app / program);
    }
    return app / "Contents/Helpers/ostrel-helper";
  };
  for (const auto& app : {home / "Applications/Ostrel.app", root / "Applications/Ostrel.app",
                          root / "usr/lib/ostrel/Ostrel.app", root / "usr/local/lib/ostrel/Ostrel.app",
                          home / ".local/lib/ostrel/Ostrel.app"}) {
    EXPECT_EQ(HelperInstaller::locateHelperBinary(), install(app));
  }
}

// Runs the real install and uninstall commands as root against a temporary system root, with a
// launchctl that only records its arguments.
class HelperInstallerRun : public ::testing::Test {
 protected:
  TemporaryFolder root{"installer-root"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::filesystem::path calls = root / "launchctl-calls";
  std::filesystem::path helper = root / "build" / "ostrel-helper";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs files owned by root";
    auto fake = root / "launchctl";
    std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n";
    std::filesystem::permissions(fake, std::filesystem::perms(0755));
    ::setenv("OSTREL_LAUNCHCTL", fake.c_str(), 1);
    std::filesystem::create_directories(helper.parent_path());
    std::filesystem::copy_file("/bin/true", helper);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_LAUNCHCTL");
    ::unsetenv("TMPDIR");
  }

  // The installer's temporary folders go to a folder of this test's own.
  std::filesystem::path temporary = root / "tmp";
  void useOwnTemporaryFolder() {
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
  }
  bool temporaryFolderEmpty() const { return std::filesystem::is_empty(temporary); }
};

TEST_F(HelperInstallerRun, InstallsStartsAndUninstalls) {
  useOwnTemporaryFolder();
  HelperInstaller::install(helper);

  auto binary = SystemPaths::system(HelperConstants::installedBinary);
  auto job = SystemPaths::system(HelperConstants::launchdPlist);
  struct stat status {};
  ASSERT_EQ(::stat(binary.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(status.st_uid, 0u);
  ASSERT_EQ(::stat(job.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // A helper of a build folder gives the daemon nothing to update itself from.
  EXPECT_EQ(contents(job), HelperInstaller::plist(binary.string(), std::nullopt));
  EXPECT_EQ(contents(calls), "bootout system/dev.ostrel.helper\nbootstrap system " + job.string() + "\n");
  EXPECT_TRUE(temporaryFolderEmpty());

  std::filesystem::create_directories(PolicyStore::path().parent_path());
  std::ofstream(PolicyStore::path()) << "{}";
  HelperInstaller::uninstall();
  EXPECT_FALSE(std::filesystem::exists(binary));
  EXPECT_FALSE(std::filesystem::exists(job));
  EXPECT_FALSE(std::filesystem::exists(PolicyStore::path()));
}

// The daemon updates itself from the installed application's helper it was installed from.
TEST_F(HelperInstallerRun, AnInstalledApplicationsHelperIsTheSourceOfUpdates) {
  auto installed = root / "usr/local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::copy_file("/bin/true", installed);
  auto linked = root / "usr/local/bin/ostrel-helper";
  std::filesystem::create_directories(linked.parent_path());
  std::filesystem::create_symlink(installed, linked);
  HelperInstaller::install(linked);
  auto binary = SystemPaths::system(HelperConstants::installedBinary);
  EXPECT_EQ(contents(SystemPaths::system(HelperConstants::launchdPlist)),
            HelperInstaller::plist(binary.string(), std::filesystem::canonical(installed).string()));
}

TEST_F(HelperInstallerRun, AFailingStepFailsTheInstallAndNothingIsStarted) {
  useOwnTemporaryFolder();
  try {
    HelperInstaller::install(root / "missing-helper");
    ADD_FAILURE() << "a failed copy must fail the install";
  } catch (const FanControlError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("privileged install failed: ")) << error.what();
  }
  EXPECT_EQ(contents(calls), "bootout system/dev.ostrel.helper\n");
  EXPECT_FALSE(HelperInstaller::isInstalled());
  EXPECT_TRUE(temporaryFolderEmpty());
}

}  // namespace
}  // namespace ostrel
