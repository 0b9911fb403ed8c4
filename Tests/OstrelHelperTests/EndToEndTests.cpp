#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Helper/HelperClient.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "OstrelKit/SMC/SMC.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "OstrelHelperTests/CliProbe.h"
#include "Support/BuildPaths.h"
#include "Support/CallerProcess.h"
#include "Support/CleanupAtDeath.h"
#include "Support/Eventually.h"
#include "Support/PrivateMounts.h"
#include "Support/ProgramMount.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {
namespace {

// The offset of the program's ".comment" section: bytes the loader never maps, so changing one
// breaks the signature without changing what the program does when run. (A byte at a fixed
// offset lands in code in some builds, and the probe would crash before it could be refused.)
std::streamoff unmappedByte(const std::filesystem::path& program) {
  std::ifstream file(program, std::ios::binary);
  Elf64_Ehdr header{};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  file.read(reinterpret_cast<char*>(sections.data()),
            static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)));
  if (!file || header.e_shstrndx >= sections.size()) return -1;
  const auto& namesSection = sections[header.e_shstrndx];
  std::string names(namesSection.sh_size, '\0');
  file.seekg(static_cast<std::streamoff>(namesSection.sh_offset));
  file.read(names.data(), static_cast<std::streamsize>(names.size()));
  for (const auto& section : sections) {
    if (section.sh_name < names.size() && names.c_str() + section.sh_name == std::string_view(".comment") &&
        !(section.sh_flags & SHF_ALLOC) && section.sh_size > 0) {
      return static_cast<std::streamoff>(section.sh_offset);
    }
  }
  return -1;
}

using testing::eventually;

std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Whether two files hold the same bytes, compared a block at a time: the daemon is tens of
// megabytes in a sanitizer build, too many to read whole on a loaded machine.
bool sameBytes(const std::filesystem::path& one, const std::filesystem::path& other) {
  std::error_code error;
  const auto size = std::filesystem::file_size(one, error);
  if (error || std::filesystem::file_size(other, error) != size || error) return false;
  std::ifstream first(one, std::ios::binary);
  std::ifstream second(other, std::ios::binary);
  std::vector<char> a(1 << 16);
  std::vector<char> b(a.size());
  while (first.read(a.data(), static_cast<std::streamsize>(a.size())), first.gcount() > 0) {
    const auto got = first.gcount();
    if (!second.read(b.data(), got) || !std::equal(a.begin(), a.begin() + got, b.begin())) return false;
  }
  return first.eof() && second.peek() == std::char_traits<char>::eof();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The whole road: the build's signed daemon is installed into a temporary system root by the
// installer (as root, so without a password prompt), started by our launchd over a fresh
// simulated machine, driven through HelperClient, restarted, updated and stopped.
class HelperEndToEnd : public ::testing::Test {
 protected:
  TemporaryFolder root{"helper-e2e"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::filesystem::path source = root / "Applications/Ostrel.app/Contents/Helpers/ostrel-helper";
  std::filesystem::path installed = root / "Library/PrivilegedHelperTools/dev.ostrel.helper";
  std::filesystem::path log = root / "var/log/dev.ostrel.helper.log";
  std::filesystem::path socket = root / "var/run/dev.ostrel.helper.sock";
  // The test program the daemon checks before it answers is a large sanitizer build, and on a busy
  // machine its check can outlast the app's few seconds: a client that hung up would leave a
  // refusal in the log each time it tried again, and the daemon logs only a few refusals of a user
  // a minute, so the probes' refusals below could go unlogged. This client waits for its answers.
  static HelperClient::Options patient() {
    return {.shortDeadline = std::chrono::minutes(1), .longDeadline = std::chrono::minutes(1)};
  }
  SigningKey team = SigningKey::load(OSTREL_SIGNING_KEY_FILE);
  std::optional<testing::CleanupAtDeath> cleanup;

  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "installs and runs the root daemon; run the suite as root (as CI does)";
    cleanup.emplace(std::vector<std::string>{"/usr/bin/env", "OSTREL_SYSTEM_ROOT=" + root.path().string(),
                                             OSTREL_LAUNCHCTL, "bootout", "system/dev.ostrel.helper"},
                    root.path());
    ::setenv("OSTREL_SYSTEM_ROOT", root.path().c_str(), 1);
    ::setenv("OSTREL_LAUNCHCTL", OSTREL_LAUNCHCTL, 1);
    // A fresh system root: no /var/log yet, as on a machine where nothing has logged.
    std::filesystem::create_directories(source.parent_path());
    std::filesystem::copy_file(OSTREL_HELPER, source);
  }

  void TearDown() override {
    if (SystemDomain::state(std::string(HelperConstants::label)))
      launchctl({"bootout", "system/dev.ostrel.helper"});
    ::unsetenv("OSTREL_SYSTEM_ROOT");
    ::unsetenv("OSTREL_LAUNCHCTL");
  }

  int launchctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OSTREL_LAUNCHCTL);
    return ChildProcess::run(arguments).status;
  }

  std::optional<pid_t> daemonPid() {
    auto state = SystemDomain::state(std::string(HelperConstants::label));
    return state ? state->pid : std::nullopt;
  }

  bool answers(HelperClient& client) {
    try {
      return client.version() == HelperConstants::version();
    } catch (const FanControlError&) {
      return false;
    }
  }

  // Stops the running daemon with SIGTERM; launchd's keep-alive starts it again.
  void restartDaemon(HelperClient& client) {
    auto old = daemonPid();
    ASSERT_TRUE(old);
    ::kill(*old, SIGTERM);
    ASSERT_TRUE(eventually([&] {
      auto now = daemonPid();
      return now && *now != *old;
    }));
    client.reset();
    ASSERT_TRUE(eventually([&] { return answers(client); }));
  }

  bool logSays(const std::string& text) {
    return eventually([&] { return contents(log).find(text) != std::string::npos; });
  }

  double fan(const char* key) { return SMC().readDouble(FourCC(key)); }

  // A copy of the socket probe, signed as given, asking for the version; its exit status.
  int probe(const std::string& name, const SigningKey* key, const std::string& identifier,
            bool tamper = false) {
    auto path = root / ("probe-" + name);
    std::filesystem::copy_file(OSTREL_XPC_PROBE, path);
    if (key) CodeSigning::sign(path, *key, identifier);
    if (tamper) {
      const auto offset = unmappedByte(path);
      EXPECT_GT(offset, 0) << "the probe has no .comment section to change";
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(offset);
      const char was = static_cast<char>(file.get());
      file.seekp(offset);
      file.put(static_cast<char>(was ^ 0x5a));
    }
    return ChildProcess::run({path.string(), socket.string(), R"({"id":1,"call":"versionWithReply:"})"})
        .status;
  }

  void writeCandidate(const std::string& version, const SigningKey* key) {
    std::filesystem::remove(source);
    std::ofstream(source) << "#!/bin/sh\nif [ \"$1\" = --print-version ]; then echo " << version
                          << "; exit 0; fi\nexec sleep 600\n";
    std::filesystem::permissions(source, std::filesystem::perms(0755));
    if (key) CodeSigning::sign(source, *key, "dev.ostrel.helper");
  }
};

TEST_F(HelperEndToEnd, InstallDriveRestartUpdateAndStop) {
  HelperInstaller::install(source);
  EXPECT_TRUE(HelperInstaller::isInstalled());
  EXPECT_EQ(CodeSigning::verify(installed), (SigningInfo{"dev.ostrel.helper", team.teamIdentifier()}));

  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);

  // Policies reach the simulated fans at once.
  client.setPolicy(FanPolicy::fixed(3000), 0);
  client.setPolicy(FanPolicy::curve(FanCurve::balanced()), 1);
  EXPECT_TRUE(eventually([&] { return fan("F0Md") == 1 && fan("F0Tg") == 3000; }));
  EXPECT_TRUE(eventually([&] { return fan("F1Md") == 1 && fan("F1Tg") >= 1200; }));
  FanPolicyMap expected{{0, FanPolicy::fixed(3000)}, {1, FanPolicy::curve(FanCurve::balanced())}};
  EXPECT_EQ(client.policies(), expected);
  try {
    client.setPolicy(FanPolicy::fixed(2000), 9);
    ADD_FAILURE() << "an unknown fan must be refused";
  } catch (const FanControlError& error) {
    EXPECT_STREQ(error.what(), "no fan with id 9");
  }

  // Only the team's app and tool get an answer.
  auto other = SigningKey::generate();
  EXPECT_EQ(probe("app", &team, "dev.ostrel.app"), 0);
  EXPECT_EQ(probe("unsigned", nullptr, ""), 2);
  EXPECT_EQ(probe("forged", &other, "dev.ostrel.app"), 2);
  EXPECT_EQ(probe("tampered", &team, "dev.ostrel.app", true), 2);
  EXPECT_EQ(probe("wrong-identifier", &team, "dev.ostrel.helper"), 2);
  EXPECT_TRUE(logSays("probe-forged): signed by team " + other.teamIdentifier()));
  EXPECT_TRUE(logSays("probe-tampered): not validly signed")) << contents(log);
  EXPECT_TRUE(logSays("probe-wrong-identifier): identifier dev.ostrel.helper is not allowed"))
      << contents(log);

  // Restarted, it finds its policies again; an unsigned copy in the app is not taken.
  writeCandidate("9.0.0", nullptr);
  restartDaemon(client);
  EXPECT_EQ(client.policies(), expected);
  EXPECT_TRUE(logSays("signal 15; fans returned to auto"));
  EXPECT_TRUE(logSays("fan 0: restored fixed 3000 rpm"));
  EXPECT_TRUE(
      logSays("self-update skipped: " + source.string() + " is not signed by team " + team.teamIdentifier()));

  // An older signed copy is not taken either.
  writeCandidate("1.0.0", &team);
  restartDaemon(client);
  EXPECT_TRUE(
      logSays("self-update skipped: " + source.string() + " is version 1.0.0, not newer than 1.1.13"));
  EXPECT_TRUE(sameBytes(installed, OSTREL_HELPER));

  // Stopped for good: every fan is back under automatic control.
  ASSERT_EQ(launchctl({"bootout", "system/dev.ostrel.helper"}), 0);
  EXPECT_EQ(fan("F0Md"), 0);
  EXPECT_EQ(fan("F1Md"), 0);
  EXPECT_EQ(fan("Ftst"), 0);
  EXPECT_EQ(occurrences(contents(log), "signal 15; fans returned to auto"), 3u) << contents(log);

  // A newer signed copy replaces the daemon, which hands the fans back and exits for launchd to
  // start the new one.
  writeCandidate("99.0.0", &team);
  ASSERT_EQ(
      launchctl({"bootstrap", "system", (root / "Library/LaunchDaemons/dev.ostrel.helper.plist").string()}),
      0);
  EXPECT_TRUE(logSays("updated itself to 99.0.0 from " + source.string() + "; fans returned to auto"));
  EXPECT_TRUE(eventually([&] { return sameBytes(installed, source); }));

  HelperInstaller::uninstall();
  EXPECT_FALSE(HelperInstaller::isInstalled());
  EXPECT_FALSE(SystemDomain::state(std::string(HelperConstants::label)));
  EXPECT_FALSE(std::filesystem::exists(socket)) << "no stale socket is left behind";
}

// A daemon that stops while a caller's check waits in a read its program's file system never
// answers (a user's FUSE mount of ours that holds every request of the daemon's checks) is replaced
// at once by our launchd, after SIGTERM and on the self-update's way out (its executable replaced):
// the new daemon answers while the old check still waits.
TEST_F(HelperEndToEnd, AStoppedDaemonIsReplacedWhateverItsChecksWaitOn) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const auto probe = testing::cliProbe(root.path());
  const auto mountPoint = root / "mnt";
  std::filesystem::create_directories(mountPoint);
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    auto made = testing::ProgramMount::mount(mountPoint.string(), probe, {.owner = 65534});
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    testing::ProgramMount& mount = *std::get<0>(made);
    HelperInstaller::install(source);
    HelperClient client(patient());
    std::string failures;
    const std::pair<const char*, std::function<void(pid_t)>> stops[] = {
        {"SIGTERM", [](pid_t daemon) { ::kill(daemon, SIGTERM); }},
        {"its executable replaced",
         [&](pid_t) {
           const auto replacement = installed.string() + ".new";
           std::filesystem::copy_file(installed, replacement);
           std::filesystem::rename(replacement, installed);
         }},
    };
    for (const auto& [how, stop] : stops) {
      if (!eventually([&] { return answers(client); })) return failures + how + ": no daemon answers; ";
      const auto daemon = daemonPid();
      if (!daemon) return failures + how + ": no daemon runs; ";
      mount.stall(*daemon);
      testing::CallerProcess stalled({mount.program().string(), socket.string(), R"({"id":1,"call":"versionWithReply:"})"},
                                     65534);
      if (!mount.waitUntilHolding(std::chrono::minutes(1))) return failures + how + ": the check never waited; ";
      stop(*daemon);
      client.reset();
      if (!eventually([&] {
            const auto now = daemonPid();
            return now && *now != *daemon && answers(client);
          }))
        failures += std::string(how) + ": no new daemon answered; ";
    }
    launchctl({"bootout", "system/dev.ostrel.helper"});
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  if (outcome.text.starts_with("skip: ")) GTEST_SKIP() << outcome.text.substr(6);
  EXPECT_EQ(outcome.text, "") << contents(log);
}

// When the daemon's supervisor dies, the daemon runs on and stays the only one: bootstrapping the
// job again is refused instead of starting a second daemon (which would take over the socket and
// hand the first one's fans back), and bootout still stops it, fans back on auto.
TEST_F(HelperEndToEnd, ADaemonWhoseSupervisorDiedStaysTheOnlyOne) {
  HelperInstaller::install(source);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);
  client.setPolicy(FanPolicy::fixed(3000), 0);
  auto daemon = daemonPid();
  ASSERT_TRUE(daemon);

  ::kill(SystemDomain::state(std::string(HelperConstants::label))->supervisor, SIGKILL);
  auto job = (root / "Library/LaunchDaemons/dev.ostrel.helper.plist").string();
  ASSERT_TRUE(eventually([&] { return launchctl({"bootstrap", "system", job}) == 37; }));
  EXPECT_EQ(daemonPid(), daemon);
  client.reset();
  EXPECT_TRUE(answers(client));
  EXPECT_EQ(fan("F0Md"), 1);
  EXPECT_EQ(fan("F0Tg"), 3000);

  ASSERT_EQ(launchctl({"bootout", "system/dev.ostrel.helper"}), 0);
  EXPECT_EQ(fan("F0Md"), 0);
  EXPECT_EQ(fan("Ftst"), 0);
  EXPECT_EQ(occurrences(contents(log), "started; "), 1u) << contents(log);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace ostrel
