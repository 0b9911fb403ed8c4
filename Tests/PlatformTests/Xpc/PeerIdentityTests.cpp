#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"
#include "Support/BuildPaths.h"
#include "Support/CallerProcess.h"
#include "Support/HugeProgram.h"
#include "Support/PassedDescriptor.h"
#include "Support/RawFrames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace ostrel {
namespace {

TEST(LocalSocket, ListenerHasTheAskedPermissionsAndReplacesOnlyAStaleSocket) {
  TemporaryFolder folder("socket");
  auto path = folder / "helper.sock";
  { auto first = LocalSocket::listen(path, 0666); }
  auto listener = LocalSocket::listen(path, 0666);
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0666u);

  auto file = folder / "file";
  std::ofstream(file) << "x";
  EXPECT_THROW(LocalSocket::listen(file, 0666), std::system_error);
  EXPECT_THROW(LocalSocket::connect(folder / "nobody.sock"), std::system_error);
}

// The kernel names the sender of every message, so a child that inherited a caller's socket is
// told apart from the caller; descriptors passed along are closed, never kept.
TEST(LocalSocket, ReceiveNamesTheSenderOfEachMessage) {
  TemporaryFolder folder("socket");
  auto listener = LocalSocket::listen(folder / "s.sock", 0600);
  auto client = LocalSocket::connect(folder / "s.sock");
  FileDescriptor server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(server);
  char buffer[16];
  EXPECT_EQ(LocalSocket::receive(server.get(), buffer, sizeof buffer).size, 0u) << "nothing waiting";

  ASSERT_EQ(::send(client.get(), "a", 1, 0), 1);
  pid_t child = ::fork();
  if (child == 0) ::_exit(::send(client.get(), "b", 1, 0) == 1 ? 0 : 1);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  for (pid_t sender : {::getpid(), child}) {
    auto got = LocalSocket::receive(server.get(), buffer, sizeof buffer);
    EXPECT_EQ(got.size, 1u);
    ASSERT_TRUE(got.sender);
    EXPECT_EQ(got.sender->pid, sender);
    EXPECT_EQ(got.sender->uid, ::getuid());
  }

  // A descriptor sent along with a byte: the byte arrives, the descriptor is closed.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_TRUE(testing::sendDescriptor(client.get(), pipeEnds[1]));
  ::close(pipeEnds[1]);
  auto got = LocalSocket::receive(server.get(), buffer, sizeof buffer);
  EXPECT_EQ(got.size, 1u);
  char end;
  EXPECT_EQ(::read(pipeEnds[0], &end, 1), 0) << "no copy of the write end is left open";
  ::close(pipeEnds[0]);

  client.reset();
  EXPECT_TRUE(LocalSocket::receive(server.get(), buffer, sizeof buffer).ended);
}

TEST(PeerIdentity, NamesTheConnectingProcessAndItsProgram) {
  TemporaryFolder folder("peer");
  auto listener = LocalSocket::listen(folder / "s.sock", 0600);
  auto client = LocalSocket::connect(folder / "s.sock");
  FileDescriptor server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(server);

  auto identity = PeerIdentity::of(server.get());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->pid, ::getpid());
  EXPECT_EQ(identity->uid, ::getuid());
  EXPECT_EQ(identity->executable, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_FALSE(identity->signer);  // the test program is not signed
  EXPECT_TRUE(identity->stillCurrent());
  EXPECT_EQ(processStartTime(::getpid()), identity->startTime);

  // The listener's side: the client sees who listens.
  auto listening = LocalSocket::peerCredentials(client.get());
  ASSERT_TRUE(listening);
  EXPECT_EQ(listening->uid, ::getuid());
}

TEST(PeerIdentity, AnExitedPeerIsNoLongerCurrent) {
  PeerIdentity gone;
  gone.pid = ::getpid();
  gone.executable = std::filesystem::read_symlink("/proc/self/exe");
  gone.startTime = *processStartTime(::getpid()) + 1;
  EXPECT_FALSE(gone.stillCurrent());
}

// A signed copy of the probe tool connects; the listener admits it only when the signature meets
// the requirement, and answers it then.
class AdmitPeerTest : public ::testing::Test {
 protected:
  TemporaryFolder folder{"admit"};
  SigningKey team = SigningKey::generate();
  CodeRequirement requirement{team.teamIdentifier(), {"dev.ostrel.app", "dev.ostrel.cli"}};

  // The probe, like every caller, is not dumpable: only root may look into it, as the daemon does.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "looks into the caller's process, as the root daemon does";
  }

  std::filesystem::path probe(const std::optional<std::string>& identifier, const SigningKey& key) {
    auto path = folder / ("probe-" + identifier.value_or("unsigned"));
    std::filesystem::copy_file(OSTREL_XPC_PROBE, path, std::filesystem::copy_options::overwrite_existing);
    if (identifier) CodeSigning::sign(path, key, *identifier);
    return path;
  }

  // Runs the probe against a one-connection listener; the listener's refusal text, or absent.
  // The listener admits as admitPeer does, its three steps in a row, on a clock that stands still:
  // what these tests check is the program and its signature, and a machine too busy to read a
  // large program within the reading's time limit must not turn that into a refusal for time.
  std::pair<std::optional<std::string>, int> exchange(const std::filesystem::path& program) {
    auto socketPath = folder / "helper.sock";
    auto listener = LocalSocket::listen(socketPath, 0666);
    auto server = std::async(std::launch::async, [&] {
      FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      testing::sendFrame(connection.get(), testing::goAhead);  // the probe writes only once told to
      PeerAdmission admission = beginAdmission(connection.get(), requirement);
      admission.clock = [] { return std::chrono::steady_clock::time_point{}; };
      if (admission.verifying()) verifyProgram(admission);
      auto refusal = finishAdmission(admission, requirement);
      if (!refusal) {
        auto request = MessageFrame::read(connection.get());
        MessageFrame::write(connection.get(), request.value_or("?"));
      }
      return refusal;
    });
    auto result = ChildProcess::run({program.string(), socketPath.string(), R"({"op":"version"})"});
    return {server.get(), result.status};
  }

  // The admission of a caller running `program`, begun by a listener of the test; the caller is
  // then gone, so that its program may be written while the check goes on, as a user's is who hands
  // the connection to another process and exits.
  PeerAdmission begun(const std::filesystem::path& program) {
    auto socketPath = folder / "helper.sock";
    auto listener = LocalSocket::listen(socketPath, 0666);
    testing::CallerProcess caller({program.string(), socketPath.string(), R"({"op":"version"})"});
    pollfd waiting{listener.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 60'000) != 1) {  // a hang guard
      ADD_FAILURE() << program << " never connected";
      return {};
    }
    FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    PeerAdmission admission = beginAdmission(connection.get(), requirement);
    caller.hangUp();
    return admission;
  }

  // What this thread has read so far, in bytes.
  static std::uint64_t bytesRead() {
    std::ifstream io("/proc/thread-self/io");
    for (std::string name; io >> name;) {
      std::uint64_t value = 0;
      io >> value;
      if (name == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/thread-self/io";
    return 0;
  }
};

TEST_F(AdmitPeerTest, AdmitsOnlyTheTeamsAppOrTool) {
  auto other = SigningKey::generate();
  struct Case {
    std::optional<std::string> identifier;
    const SigningKey* key;
    std::optional<std::string> refusal;
  };
  for (const auto& [identifier, key, refusal] :
       {Case{"dev.ostrel.app", &team, std::nullopt}, Case{"dev.ostrel.cli", &team, std::nullopt},
        Case{"dev.ostrel.app", &other,
             "signed by team " + other.teamIdentifier() + ", not " + team.teamIdentifier()},
        Case{"dev.ostrel.other", &team, "identifier dev.ostrel.other is not allowed"},
        Case{std::nullopt, &team, "not validly signed"}}) {
    auto [seen, status] = exchange(probe(identifier, *key));
    EXPECT_EQ(seen, refusal) << identifier.value_or("unsigned");
    EXPECT_EQ(status, refusal ? 2 : 0) << identifier.value_or("unsigned");
  }
}

// A hard link to the caller's program made elsewhere moves only the file's change time: the caller
// still runs what it was admitted for, and is not refused as one that no longer runs it. The link
// is made again until the kernel's clock for file times has ticked.
TEST_F(AdmitPeerTest, AProgramWhoseChangeTimeAloneMovedStillPasses) {
  const auto program = probe("dev.ostrel.cli", team);
  auto socketPath = folder / "helper.sock";
  auto listener = LocalSocket::listen(socketPath, 0666);
  auto server = std::async(std::launch::async, [&] {
    FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    testing::sendFrame(connection.get(), testing::goAhead);
    std::optional<PeerIdentity> identity;
    std::optional<std::string> refusal = admitPeer(connection.get(), requirement, identity);
    if (refusal) return refusal;
    const auto admitted = identity->program;
    const auto link = folder / "elsewhere";
    for (int tries = 0; tries < 100'000 && ProgramVersion::known(program) == admitted; ++tries) {
      std::filesystem::remove(link);
      std::filesystem::create_hard_link(program, link);
    }
    if (ProgramVersion::known(program) == admitted) return std::optional<std::string>("the change time never moved");
    refusal = recheckPeer(*identity);
    if (!refusal) refusal = recheckPeer(*identity);  // the second time from what the first verified
    MessageFrame::write(connection.get(), MessageFrame::read(connection.get()).value_or("?"));
    return refusal;
  });
  auto result = ChildProcess::run({program.string(), socketPath.string(), R"({"op":"version"})"});
  EXPECT_EQ(server.get(), std::nullopt);
  EXPECT_EQ(result.status, 0);
}

// A caller's program is read whole only when its signature block claims the team and an allowed
// identifier and the program is at most largestCheckedProgram. Programs grown by a hole, each
// ending in a well-formed block: another team's of 16 GiB and ours just over the bound are refused
// unread, by their block and by their size; ours within the bound is read and does not verify.
TEST_F(AdmitPeerTest, AProgramIsReadOnlyWhenItsBlockClaimsTheTeamAndItIsWithinTheBound) {
  auto other = SigningKey::generate();
  struct Case {
    const char* name;
    std::uint64_t size;
    const SigningKey* key;
    std::string refusal;
  };
  for (const auto& [name, size, key, refusal] : {
           Case{"foreign", std::uint64_t{16} << 30, &other,
                "signed by team " + other.teamIdentifier() + ", not " + team.teamIdentifier()},
           Case{"oversized", largestCheckedProgram + 1, &team,
                "program of 1073741825 bytes is larger than a caller's program may be (1073741824 bytes)"},
           Case{"forged", std::uint64_t{64} << 20, &team, "not validly signed"},
       }) {
    const auto program = folder / name;
    testing::writeHugeProgram(program, OSTREL_XPC_PROBE, size, *key, "dev.ostrel.cli");
    auto [seen, status] = exchange(program);
    EXPECT_EQ(seen, refusal) << name;
    EXPECT_EQ(status, 2) << name;
  }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The check reads the program through the descriptor it measured when the caller connected, and no
// more of it than the size measured then, whatever the file does meanwhile; a program whose size or
// times differ at the end of the read is refused. The caller's program, 64 MiB claiming the team,
// changes between the two steps of the check (measuring, then reading) or between two pieces of
// the reading. Growing it to 8 TiB with a block at its end is what made the check read terabytes.
TEST_F(AdmitPeerTest, AProgramThatChangesWhileItIsCheckedIsRefusedUnreadPastItsMeasuredSize) {
  constexpr std::uint64_t measured = std::uint64_t{64} << 20;
  const auto program = folder / "changing";
  const auto validlySigned = probe("dev.ostrel.cli", team);
  // Its times set to a second that is still to come, as a touch then would (the kernel's clock for
  // file times may tick only every few milliseconds, too seldom for a test to wait on it).
  auto touch = [&] {
    const timespec later{::time(nullptr) + 1, 0};
    const timespec times[2] = {later, later};
    ASSERT_EQ(::utimensat(AT_FDCWD, program.c_str(), times, 0), 0);
  };
  struct Case {
    const char* name;
    bool afterAPiece;
    std::function<void()> change;
  };
  for (const auto& [name, afterAPiece, change] : {
           Case{"grown in place to 8 TiB, a block of the team at its end", false,
                [&] { testing::writeHugeProgram(program, OSTREL_XPC_PROBE, std::uint64_t{8} << 40, team, "dev.ostrel.cli"); }},
           Case{"rewritten in place as a program validly signed by the team", false,
                [&] { std::filesystem::copy_file(validlySigned, program, std::filesystem::copy_options::overwrite_existing); }},
           Case{"touched after a piece was read", true, touch},
           Case{"cut to 1 MiB after a piece was read", true, [&] { std::filesystem::resize_file(program, 1 << 20); }},
       }) {
    SCOPED_TRACE(name);
    testing::writeHugeProgram(program, OSTREL_XPC_PROBE, measured, team, "dev.ostrel.cli");
    PeerAdmission admission = begun(program);
    ASSERT_TRUE(admission.verifying()) << admission.refusal.value_or("");
    // What is checked here is the program changing, not the time its reading takes: the check's
    // clock stands still, so a machine too busy to read 64 MiB within the limit still shows it.
    admission.clock = [] { return std::chrono::steady_clock::time_point{}; };
    std::uint64_t read = bytesRead();
    if (afterAPiece) {
      EXPECT_TRUE(verifyProgram(admission, 1 << 20));
    }
    read = bytesRead() - read;
    change();
    const std::uint64_t rest = bytesRead();
    verifyProgram(admission);
    read += bytesRead() - rest;
    EXPECT_LE(read, measured);
    EXPECT_EQ(admission.refusal, "the program changed while it was checked");
    EXPECT_FALSE(admission.program) << "the program is closed once its check is over";
    EXPECT_EQ(finishAdmission(admission, requirement), "the program changed while it was checked");
  }
}

// A file served slowly on purpose holds a check for at most its limit and one read: reads are of at
// most 64 KiB, and the time they took is looked at after each. Here every read takes 5 s by the
// check's clock, so a limit of 20 s ends the check after four of them, though it was asked to
// read a whole MiB.
TEST_F(AdmitPeerTest, TheTimeLimitIsLookedAtAfterEachReadOfAtMost64KiB) {
  const auto program = folder / "slowly-served";
  testing::writeHugeProgram(program, OSTREL_XPC_PROBE, std::uint64_t{64} << 20, team, "dev.ostrel.cli");
  PeerAdmission admission = begun(program);
  ASSERT_TRUE(admission.verifying()) << admission.refusal.value_or("");
  auto ticks = std::make_shared<int>(0);
  admission.clock = [ticks] {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(5 * (*ticks)++));
  };
  const std::uint64_t before = bytesRead();
  EXPECT_FALSE(verifyProgram(admission, std::size_t{1} << 20));
  EXPECT_LT(bytesRead() - before, std::uint64_t{5} << 16) << "it read on past its fourth piece";
  EXPECT_EQ(admission.refusal, "reading its program took longer than 20 s");
}

// A check whose reading reaches its time limit ends refused, however much is left to read: here a
// limit of none at all ends it after the first piece.
TEST_F(AdmitPeerTest, ACheckEndsRefusedAtItsTimeLimit) {
  const auto program = folder / "slow";
  testing::writeHugeProgram(program, OSTREL_XPC_PROBE, std::uint64_t{64} << 20, team, "dev.ostrel.cli");
  PeerAdmission admission = begun(program);
  ASSERT_TRUE(admission.verifying()) << admission.refusal.value_or("");
  admission.timeLimit = {};
  EXPECT_FALSE(verifyProgram(admission, 1 << 20));
  EXPECT_EQ(admission.refusal, "reading its program took longer than 0 s");
  EXPECT_FALSE(admission.program);
}

}  // namespace
}  // namespace ostrel
