#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyStore.h"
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
#include "Support/PrivateMountsVerdict.h"
#include "Support/ProgramMount.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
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
// installer (as root, so without a password prompt) from an application folder, started by our
// launchd over a fresh simulated machine, driven through HelperClient, restarted, updated, stopped
// and uninstalled.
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
    // A fresh system root: no /var/log yet, as on a machine where nothing has logged.
    bundle(source);
  }

  // An application folder as the install lays it out, with the helper and our launchd's launchctl
  // from the build: `helper` is its "Contents/Helpers/ostrel-helper".
  static void bundle(const std::filesystem::path& helper) {
    const auto launchctl = helper.parent_path().parent_path() / "MacOS/launchctl";
    std::filesystem::create_directories(helper.parent_path());
    std::filesystem::create_directories(launchctl.parent_path());
    std::filesystem::copy_file(OSTREL_HELPER, helper);
    std::filesystem::copy_file(OSTREL_LAUNCHCTL, launchctl);
  }

  void TearDown() override {
    if (SystemDomain::state(std::string(HelperConstants::label)))
      launchctl({"bootout", "system/dev.ostrel.helper"});
    ::unsetenv("OSTREL_SYSTEM_ROOT");
    ::unsetenv("OSTREL_LAUNCHCTL");  // the decoy of one test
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
  // Nothing the install, our launchd and the daemon made is left (but the simulated machine, and
  // the folders a system has anyway).
  EXPECT_FALSE(std::filesystem::exists(root / "Library"));
  for (const char* folder : {"var/run", "var/log"})
    EXPECT_TRUE(std::filesystem::is_empty(root / folder)) << folder;
}

// The self-update runs the candidate's "--print-version", which may take its time (here it waits
// on a pipe nobody writes to until the test ends), off the loop: callers are answered meanwhile.
// A daemon that checked on its loop answered only once the candidate was given up and killed, so
// the answer must come while the candidate still runs. A machine so loaded that the daemon gave it
// up before answering makes the daemon run it again at its next check, and the test asks again.
TEST_F(HelperEndToEnd, CallersAreAnsweredWhileTheSelfUpdateWaitsOnItsCandidate) {
  HelperInstaller::install(source);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);

  const auto marker = root / "candidate-pid";
  const auto pipe = root / "candidate-waits";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::remove(source);
  std::ofstream(source) << "#!/bin/sh\nif [ \"$1\" = --print-version ]; then echo $$ > " << marker.string()
                        << ".new; mv " << marker.string() << ".new " << marker.string() << "; read line < "
                        << pipe.string() << "; echo 99.0.0; exit 0; fi\nexec sleep 600\n";
  std::filesystem::permissions(source, std::filesystem::perms(0755));
  CodeSigning::sign(source, team, "dev.ostrel.helper");

  std::vector<pid_t> candidates;
  bool answeredWhileItRan = false;
  for (int attempt = 0; attempt < 3 && !answeredWhileItRan; ++attempt) {
    // The daemon checks 5 s after it started, then every 30 s.
    ASSERT_TRUE(eventually(
        [&] {
          const auto text = contents(marker);
          return !text.empty() && (candidates.empty() || std::stoi(text) != candidates.back());
        },
        std::chrono::seconds(75)))
        << contents(log);
    const pid_t candidate = std::stoi(contents(marker));
    candidates.push_back(candidate);
    const bool answered = answers(client);
    answeredWhileItRan = answered && ::kill(candidate, 0) == 0;
  }
  for (pid_t candidate : candidates) ::kill(candidate, SIGKILL);
  EXPECT_TRUE(answeredWhileItRan) << "every answer came after the candidate was given up\n" << contents(log);
  EXPECT_TRUE(sameBytes(installed, OSTREL_HELPER));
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
  testing::expectOutcome(outcome, "", contents(log));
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

// The account the tests hand a user's files to.
constexpr uid_t nobody = 65534;

void giveAway(const std::filesystem::path& top) {
  ASSERT_EQ(::lchown(top.c_str(), nobody, nobody), 0) << top;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
    ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
}

// A user installed Ostrel in their home and the helper from there, as the administrator allowed.
// That user can put anything in the place of their copy of the helper, even a program signed
// with the build's key, which lies in their own build folder: the daemon never runs it, says why
// once, and stays as it is.
TEST_F(HelperEndToEnd, WhatAUserPutsInThePlaceOfTheHelperItWasInstalledFromNeverRuns) {
  const auto home = root / "home/ana";
  const auto users = home / ".local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper";
  bundle(users);
  giveAway(home);
  HelperInstaller::install(users);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);
  ASSERT_EQ(launchctl({"bootout", "system/dev.ostrel.helper"}), 0);

  // Whatever runs this writes who it ran as.
  const auto ran = root / "ran-as";
  const auto planted = home / "planted";
  std::ofstream(planted) << "#!/bin/sh\nid > '" << ran.string() << "'\necho 99.0\nexit 0\n";
  std::filesystem::permissions(planted, std::filesystem::perms(0755));
  CodeSigning::sign(planted, team, "dev.ostrel.helper");
  ASSERT_EQ(::chown(planted.c_str(), nobody, nobody), 0);
  std::filesystem::rename(planted, users);

  const std::string refused = "self-update skipped: " + users.string() + " is not root's: " + home.string() +
                              " belongs to uid " + std::to_string(nobody);
  const size_t before = occurrences(contents(log), refused);
  ASSERT_EQ(
      launchctl({"bootstrap", "system", (root / "Library/LaunchDaemons/dev.ostrel.helper.plist").string()}),
      0);
  EXPECT_TRUE(eventually([&] { return occurrences(contents(log), refused) == before + 1; })) << contents(log);
  EXPECT_FALSE(std::filesystem::exists(ran)) << contents(ran);
  EXPECT_TRUE(sameBytes(installed, OSTREL_HELPER));
  client.reset();
  EXPECT_TRUE(answers(client));
}

// Root runs its own copies only: the supervisor our launchd leaves running is a copy root
// installed beside the daemon, never the launchctl of the application folder it came from nor one
// the caller's environment names.
TEST_F(HelperEndToEnd, TheDaemonAndItsSupervisorRunFromCopiesRootInstalled) {
  const auto ran = root / "decoy-ran";
  const auto decoy = root / "decoy-launchctl";
  std::ofstream(decoy) << "#!/bin/sh\necho \"$@\" >> '" << ran.string() << "'\nexec '" << OSTREL_LAUNCHCTL
                       << "' \"$@\"\n";
  std::filesystem::permissions(decoy, std::filesystem::perms(0755));
  ::setenv("OSTREL_LAUNCHCTL", decoy.c_str(), 1);
  HelperInstaller::install(source);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);

  const auto state = SystemDomain::state(std::string(HelperConstants::label));
  ASSERT_TRUE(state && state->pid);
  const auto supervisor = std::filesystem::read_symlink("/proc/" + std::to_string(state->supervisor) + "/exe");
  const auto daemon = std::filesystem::read_symlink("/proc/" + std::to_string(*state->pid) + "/exe");
  EXPECT_EQ(supervisor, root / "Library/PrivilegedHelperTools/dev.ostrel.launchctl");
  EXPECT_EQ(daemon, installed);
  for (const auto& program : {supervisor, daemon}) {
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0) << program;
    EXPECT_EQ(info.st_uid, 0u) << program;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << program;
  }
  EXPECT_FALSE(std::filesystem::exists(ran)) << contents(ran);
}

// Root's files and folders have the modes root chose whatever the umask of whoever installs: under
// umask 000 nothing that the install, our launchd or the daemon makes is writable by another
// account, and another account cannot put a program of its own in the daemon's place.
TEST_F(HelperEndToEnd, UnderUmask000NothingRootMakesIsOpenToOtherAccounts) {
  const mode_t previous = ::umask(0);
  HelperInstaller::install(source);
  ::umask(previous);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);
  client.setPolicy(FanPolicy::fixed(3000), 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(PolicyStore::path()); }));

  std::vector<std::string> open;
  for (auto entry = std::filesystem::recursive_directory_iterator(root.path());
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    if (entry->path() == root / "Applications") {
      entry.disable_recursion_pending();  // the test's own
      continue;
    }
    struct stat info {};
    // The daemon replaces the machine's file as it runs: a name listed may be gone already.
    if (::lstat(entry->path().c_str(), &info) != 0) continue;
    // The socket is open to every caller by design; connecting is all its mode allows.
    if (S_ISSOCK(info.st_mode) || S_ISLNK(info.st_mode)) continue;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      open.push_back(entry->path().string() + " " + (std::ostringstream() << std::oct << (info.st_mode & 07777)).str());
  }
  EXPECT_EQ(open, std::vector<std::string>{});

  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const std::string attempts = testing::unprivileged([&] {
    std::string done;
    auto tried = [&](const char* what, bool succeeded) {
      if (succeeded) done += std::string(what) + " ";
    };
    TemporaryFolder own("not-root");
    std::ofstream(own / "program") << "#!/bin/sh\nid\n";
    tried("rename", ::rename((own / "program").c_str(), installed.c_str()) == 0);
    tried("unlink", ::unlink(installed.c_str()) == 0);
    const int fd = ::open(installed.c_str(), O_WRONLY | O_CLOEXEC);
    tried("write", fd >= 0);
    if (fd >= 0) ::close(fd);
    const auto job = root / "Library/LaunchDaemons/dev.ostrel.helper.plist";
    tried("job", ::rename((own / "program").c_str(), job.c_str()) == 0);
    return done;
  });
  EXPECT_EQ(attempts, "");
}

// An install of Ostrel into `prefix` as scripts/install leaves it, as far as the uninstall needs:
// the application folder with the helper and our launchctl, and the manifest listing them and the
// folders the install made, 0644.
void layOutInstall(const std::filesystem::path& prefix) {
  const auto app = prefix / "lib/ostrel/Ostrel.app";
  std::filesystem::create_directories(app / "Contents/Helpers");
  std::filesystem::create_directories(app / "Contents/MacOS");
  std::filesystem::copy_file(OSTREL_HELPER, app / "Contents/Helpers/ostrel-helper");
  std::filesystem::copy_file(OSTREL_LAUNCHCTL, app / "Contents/MacOS/launchctl");
  std::ofstream manifest(prefix / "lib/ostrel/install-manifest.txt");
  manifest << "prefix " << prefix.string() << "\n";
  for (const char* file : {"Contents/Helpers/ostrel-helper", "Contents/MacOS/launchctl"})
    manifest << "file " << (app / file).string() << "\n";
  manifest << "file " << (prefix / "lib/ostrel/install-manifest.txt").string() << "\n";
  for (const auto& folder : {app / "Contents/MacOS", app / "Contents/Helpers", app / "Contents", app,
                             prefix / "lib/ostrel", prefix / "lib"})
    manifest << "folder " << folder.string() << "\n";
  manifest.close();
  std::filesystem::permissions(prefix / "lib/ostrel/install-manifest.txt", std::filesystem::perms(0644));
}

// scripts/uninstall run as the account `as` (by setpriv) with its home; its status and what it said.
ChildProcess::Result uninstallInstall(const std::filesystem::path& prefix, const std::filesystem::path& home,
                                      std::optional<uid_t> as = std::nullopt) {
  std::vector<std::string> argv;
  if (as) {
    const auto id = std::to_string(*as);
    argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  for (const std::string& word : {std::string("/usr/bin/env"), "HOME=" + home.string(), std::string("bash"),
                                  std::string(OSTREL_SOURCE_DIR) + "/scripts/uninstall", std::string("--prefix"),
                                  prefix.string()})
    argv.push_back(word);
  return ChildProcess::run(argv);
}

// Root's own install below /usr/local, from which the helper was installed and set a fan to its
// maximum: its uninstall removes the helper as Settings' Uninstall does (root needs no password),
// which hands the fan back to automatic control, and then Ostrel's files.
TEST_F(HelperEndToEnd, UninstallingTheCopyTheHelperCameFromRemovesItAndHandsTheFansBack) {
  const auto prefix = root / "usr/local";
  const auto helper = prefix / "lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper";
  layOutInstall(prefix);
  HelperInstaller::install(helper);
  // Installed from an application below the system's /usr/local: its job names that copy.
  ASSERT_NE(contents(root / "Library/LaunchDaemons/dev.ostrel.helper.plist").find("<string>--source</string>"),
            std::string::npos);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);
  client.setPolicy(FanPolicy::fixed(std::numeric_limits<double>::infinity()), 0);
  ASSERT_TRUE(eventually([&] { return fan("F0Md") == 1; }));

  const auto home = root / "root-home";
  std::filesystem::create_directories(home);
  const auto ran = uninstallInstall(prefix, home);
  EXPECT_EQ(ran.status, 0) << ran.output << ran.errorOutput;
  EXPECT_NE(ran.output.find("The fan helper is uninstalled: the fans are on automatic control."), std::string::npos)
      << ran.output << ran.errorOutput;
  EXPECT_NE(ran.output.find("Ostrel is uninstalled from " + prefix.string()), std::string::npos) << ran.output;
  EXPECT_FALSE(HelperInstaller::isInstalled());
  EXPECT_FALSE(SystemDomain::state(std::string(HelperConstants::label)));
  EXPECT_EQ(fan("F0Md"), 0);
  EXPECT_FALSE(std::filesystem::exists(root / "Library"));
  EXPECT_FALSE(std::filesystem::exists(prefix / "lib"));
}

// A user's own install, from which an administrator installed the helper: where the user's
// uninstall cannot remove it (here: no password prompt acts on a private system root), it removes
// Ostrel's files, says that Ostrel is not wholly uninstalled, names the helper and the command that
// removes it, and ends with 1. That command, the copy root installed, still works once the
// application is gone.
TEST_F(HelperEndToEnd, AUsersUninstallThatCannotRemoveTheHelperSaysSoAndNamesTheCommandThatDoes) {
  const auto home = root / "home/ana";
  const auto prefix = home / ".local";
  const auto helper = prefix / "lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper";
  layOutInstall(prefix);
  giveAway(home);
  // The user reaches the system root's folders (the test's own is private to root).
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  HelperInstaller::install(helper);
  HelperClient client(patient());
  ASSERT_TRUE(eventually([&] { return answers(client); })) << contents(log);
  client.setPolicy(FanPolicy::fixed(std::numeric_limits<double>::infinity()), 0);
  ASSERT_TRUE(eventually([&] { return fan("F0Md") == 1; }));

  const auto ran = uninstallInstall(prefix, home, nobody);
  EXPECT_EQ(ran.status, 1) << ran.output << ran.errorOutput;
  const std::string said = ran.output + ran.errorOutput;
  EXPECT_NE(said.find("Ostrel is not wholly uninstalled from " + prefix.string()), std::string::npos) << said;
  EXPECT_NE(said.find("The fan helper " + installed.string() + " still runs as root"), std::string::npos) << said;
  EXPECT_NE(said.find(std::string(HelperInstaller::otherSystemRootPrompt)), std::string::npos) << said;
  EXPECT_NE(said.find("Remove it with: " + installed.string() + " --uninstall"), std::string::npos) << said;
  EXPECT_TRUE(HelperInstaller::isInstalled());
  EXPECT_FALSE(std::filesystem::exists(prefix / "lib")) << "the rest of the install goes";

  const auto removed = ChildProcess::run({installed.string(), "--uninstall"});
  EXPECT_EQ(removed.status, 0) << removed.errorOutput;
  EXPECT_FALSE(HelperInstaller::isInstalled());
  EXPECT_FALSE(SystemDomain::state(std::string(HelperConstants::label)));
  EXPECT_EQ(fan("F0Md"), 0);
}

}  // namespace
}  // namespace ostrel
