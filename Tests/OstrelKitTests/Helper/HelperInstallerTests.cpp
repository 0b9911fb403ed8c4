#include "OstrelKit/Fans/FailsafeStore.h"
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyStore.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "Support/ScopedVariable.h"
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

// The commands name every path quoted, run only the launchctl root installed beside the daemon,
// make their folders with their modes whatever the umask, and carry nothing of the caller's
// environment into what root runs.
TEST(HelperInstaller, CommandsQuoteEveryPathAndCarryNothingOfTheCallersEnvironment) {
  TemporaryFolder root("installer-root");
  SystemPaths::Scope scope({.root = root.path()});
  const testing::ScopedVariable launchctl("OSTREL_LAUNCHCTL", "/home/ana/launchctl");
  const testing::ScopedVariable device("OSTREL_SMC_DEVICE", "/home/ana/device");
  const testing::ScopedVariable profile("OSTREL_SMC_PROFILE", "/home/ana/profile.json");
  auto install =
      HelperInstaller::installCommand("/Apps/It's here/ostrel-helper", "/Apps/It's here/launchctl", "/tmp/job.plist");
  auto uninstall = HelperInstaller::uninstallCommand(std::nullopt);

  const std::string r = root.path().string();
  const std::string tools = "'" + r + "/Library/PrivilegedHelperTools";
  const std::string launchctlCopy = tools + "/dev.ostrel.launchctl'";
  const std::string job = "'" + r + "/Library/LaunchDaemons/dev.ostrel.helper.plist'";
  EXPECT_EQ(install, "umask 022 && /bin/mkdir -p -m 755 " + tools + "' && /usr/bin/install -o root -g root -m 755 "
                     "'/Apps/It'\\''s here/launchctl' " + launchctlCopy + " && { [ ! -x " + launchctlCopy + " ] || " +
                     launchctlCopy + " bootout system/dev.ostrel.helper 2>/dev/null; true; } && /bin/mkdir -p -m 755 '" +
                     r + "/Library/LaunchDaemons' && /usr/bin/install -o root -g root -m 755 "
                     "'/Apps/It'\\''s here/ostrel-helper' " + tools + "/dev.ostrel.helper' && "
                     "/usr/bin/install -o root -g root -m 644 '/tmp/job.plist' " + job + " && " + launchctlCopy +
                     " bootstrap system " + job);

  // Without an application to take launchctl from, the one root installed stops the daemon.
  EXPECT_TRUE(uninstall.starts_with("{ umask 022 && /bin/mkdir -p -m 755 " + tools + "' && { [ ! -x " +
                                    launchctlCopy + " ] || " + launchctlCopy + " bootout"))
      << uninstall;
  EXPECT_NE(uninstall.find("/bin/rm -f " + job + " " + tools + "/dev.ostrel.helper' " + launchctlCopy + " '" +
                           PolicyStore::path().string() + "' '" + FailsafeStore::path().string() + "' '" + r +
                           "/var/run/dev.ostrel.helper.sock' '" + r +
                           "/var/run/dev.ostrel.helper.lock' '" + r + "/var/log/dev.ostrel.helper.log' '" + r +
                           "/var/log/dev.ostrel.helper.log.1' && { /bin/rmdir '" +
                           PolicyStore::path().parent_path().string() + "' '" + r + "/Library/Application Support' '" +
                           r + "/Library/LaunchDaemons' " + tools + "' '" + r + "/Library' '" + r +
                           "/var/run/ostrel-launchd' 2>/dev/null; true; }"),
            std::string::npos)
      << uninstall;
  for (const auto& command : {install, uninstall}) EXPECT_EQ(command.find("OSTREL_"), std::string::npos) << command;
}

// Without root the command goes through pkexec, whose failures are told apart: a dismissed dialog,
// no password prompt on this system at all (pkexec missing, or its words for no polkit authority,
// no authentication agent, or no agent and no terminal to ask on), and the command's own failure. Run in a child without root, with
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
      {"echo \"Error creating textual authentication agent: Error opening current controlling terminal for the "
       "process (\\`/dev/tty'): No such device or address\" >&2; exit 127",
       noPrompt},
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
  // Through the prompt root works on this system itself, never below another system root.
  std::filesystem::remove_all(folder / "bin");
  std::filesystem::create_directories(folder / "bin");
  std::ofstream(folder / "bin/pkexec") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(folder / "bin/pkexec", std::filesystem::perms(0755));
  const std::string elsewhere = testing::unprivileged([&]() -> std::string {
    if (::setenv("PATH", (folder / "bin").c_str(), 1) != 0 || ::setenv("OSTREL_SYSTEM_ROOT", "/srv/machine", 1) != 0)
      return "no environment";
    try {
      HelperInstaller::runPrivileged("true");
      return "succeeded";
    } catch (const FanControlError& error) {
      return error.what();
    }
  });
  EXPECT_EQ(elsewhere, std::string(HelperInstaller::otherSystemRootPrompt) + "/srv/machine");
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

// Runs the real install and uninstall commands as root against a temporary system root, from an
// application folder whose launchctl only records its arguments.
class HelperInstallerRun : public ::testing::Test {
 protected:
  TemporaryFolder root{"installer-root"};
  // No installed application is found: only the test's own copies are run.
  SystemPaths::Scope scope{{.root = root.path(), .home = root / "home"}};
  std::filesystem::path calls = root / "launchctl-calls";
  std::filesystem::path app = root / "build/Ostrel.app";
  std::filesystem::path helper = app / "Contents/Helpers/ostrel-helper";
  std::filesystem::path binary = SystemPaths::system(HelperConstants::installedBinary);
  std::filesystem::path job = SystemPaths::system(HelperConstants::launchdPlist);
  std::filesystem::path launchctlCopy = SystemPaths::system(HelperConstants::installedLaunchctl);

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs files owned by root";
    auto fake = app / "Contents/MacOS/launchctl";
    std::filesystem::create_directories(fake.parent_path());
    std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n";
    std::filesystem::permissions(fake, std::filesystem::perms(0755));
    std::filesystem::create_directories(helper.parent_path());
    std::filesystem::copy_file("/bin/true", helper);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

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

  for (const auto& [path, mode] : {std::pair{binary, 0755u}, {launchctlCopy, 0755u}, {job, 0644u}}) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 07777, mode) << path;
    EXPECT_EQ(status.st_uid, 0u) << path;
  }
  // A helper of a build folder gives the daemon nothing to update itself from.
  EXPECT_EQ(contents(job), HelperInstaller::plist(binary.string(), std::nullopt));
  EXPECT_EQ(contents(calls), "bootout system/dev.ostrel.helper\nbootstrap system " + job.string() + "\n");
  EXPECT_TRUE(temporaryFolderEmpty());

  // What the daemon and our launchd made beside it: its policies, and the failsafe's hold, which a
  // later install must not start with.
  std::filesystem::create_directories(PolicyStore::path().parent_path());
  std::ofstream(PolicyStore::path()) << "{}";
  std::ofstream(FailsafeStore::path()) << R"({"since":1769868309,"cooled":12.5,"temperature":120.0})";
  std::filesystem::create_directories(SystemDomain::stateFolder());
  std::filesystem::create_directories(root / "var/log");
  for (std::string_view made : {HelperConstants::socketPath, HelperConstants::lockPath, HelperConstants::logPath})
    std::ofstream(SystemPaths::system(made)) << "x";
  std::ofstream(SystemPaths::system(HelperConstants::logPath).string() + ".1") << "x";
  HelperInstaller::uninstall();
  EXPECT_FALSE(std::filesystem::exists(root / "Library"));
  EXPECT_FALSE(std::filesystem::exists(SystemDomain::stateFolder()));
  EXPECT_TRUE(std::filesystem::is_empty(root / "var/run"));
  EXPECT_TRUE(std::filesystem::is_empty(root / "var/log"));
  EXPECT_EQ(contents(calls), "bootout system/dev.ostrel.helper\nbootstrap system " + job.string() +
                                 "\nbootout system/dev.ostrel.helper\n");
}

// The uninstall takes its own files only: a folder that also holds something else stays with it.
TEST_F(HelperInstallerRun, AnUninstallLeavesWhatOthersKeepInItsFolders) {
  HelperInstaller::install(helper);
  const std::vector<std::filesystem::path> others = {root / "Library/LaunchDaemons/org.example.other.plist",
                                                     root / "Library/Application Support/Other/data",
                                                     SystemDomain::stateFolder() / "org.example.other.json"};
  for (const auto& other : others) {
    std::filesystem::create_directories(other.parent_path());
    std::ofstream(other) << "kept";
  }
  HelperInstaller::uninstall();
  for (const auto& other : others) EXPECT_EQ(contents(other), "kept") << other;
  EXPECT_FALSE(std::filesystem::exists(binary));
  EXPECT_FALSE(std::filesystem::exists(root / "Library/PrivilegedHelperTools"));
}

// The daemon updates itself from the installed application's helper it was installed from.
TEST_F(HelperInstallerRun, AnInstalledApplicationsHelperIsTheSourceOfUpdates) {
  auto installed = root / "usr/local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::copy_file("/bin/true", installed);
  std::filesystem::create_directories(installed.parent_path().parent_path() / "MacOS");
  std::filesystem::copy_file(app / "Contents/MacOS/launchctl", installed.parent_path().parent_path() / "MacOS/launchctl");
  auto linked = root / "usr/local/bin/ostrel-helper";
  std::filesystem::create_directories(linked.parent_path());
  std::filesystem::create_symlink(installed, linked);
  HelperInstaller::install(linked);
  EXPECT_EQ(contents(job), HelperInstaller::plist(binary.string(), std::filesystem::canonical(installed).string()));
}

TEST_F(HelperInstallerRun, AFailingStepFailsTheInstallAndNothingIsStarted) {
  useOwnTemporaryFolder();
  try {
    HelperInstaller::install(helper.parent_path() / "missing-helper");
    ADD_FAILURE() << "a failed copy must fail the install";
  } catch (const FanControlError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("privileged install failed: ")) << error.what();
  }
  EXPECT_EQ(contents(calls), "bootout system/dev.ostrel.helper\n");
  EXPECT_FALSE(HelperInstaller::isInstalled());
  EXPECT_TRUE(temporaryFolderEmpty());
}

// Root is not even asked when a folder it would run the daemon or launchctl from is not root's
// alone: another account could put its own program there between the copy and the start.
TEST_F(HelperInstallerRun, NothingIsAskedWhenRootsFoldersAreNotRootsAlone) {
  std::filesystem::create_directories(root / "Library");
  ASSERT_EQ(::chown((root / "Library").c_str(), 65534, 65534), 0);
  for (auto operation : {+[](const std::filesystem::path& from) { HelperInstaller::install(from); },
                         +[](const std::filesystem::path&) { HelperInstaller::uninstall(); }}) {
    try {
      operation(helper);
      ADD_FAILURE() << "root was asked";
    } catch (const FanControlError& error) {
      EXPECT_TRUE(std::string(error.what()).ends_with("install the fan helper: " + (root / "Library").string() +
                                                        " belongs to uid 65534"))
          << error.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(calls));
  EXPECT_FALSE(std::filesystem::exists(binary));
}

}  // namespace
}  // namespace ostrel
