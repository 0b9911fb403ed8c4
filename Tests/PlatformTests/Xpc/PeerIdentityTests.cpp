#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"
#include "Support/BuildPaths.h"
#include "Support/HugeProgram.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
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
  char byte = 'c';
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &pipeEnds[1], sizeof(int));
  ASSERT_EQ(::sendmsg(client.get(), &message, 0), 1);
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
  std::pair<std::optional<std::string>, int> exchange(const std::filesystem::path& program) {
    auto socketPath = folder / "helper.sock";
    auto listener = LocalSocket::listen(socketPath, 0666);
    auto server = std::async(std::launch::async, [&] {
      FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::optional<PeerIdentity> identity;
      auto refusal = admitPeer(connection.get(), requirement, identity);
      if (!refusal) {
        auto request = MessageFrame::read(connection.get());
        MessageFrame::write(connection.get(), request.value_or("?"));
      }
      return refusal;
    });
    auto result = ChildProcess::run({program.string(), socketPath.string(), R"({"op":"version"})"});
    return {server.get(), result.status};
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
