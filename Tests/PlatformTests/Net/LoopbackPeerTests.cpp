#include "Platform/Net/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/SystemPaths.h"
#include "Support/LoopbackListener.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::uint16_t portOf(int fd, bool local) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)
        : ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(LoopbackPeer, FindsTheProcessAtTheFarEndWhetherOrNotItAcceptedYet) {
  testing::LoopbackListener listener;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port);
  Socket client{::socket(AF_INET, SOCK_STREAM, 0)};
  ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const auto local = portOf(client.fd, true);
  const auto remote = portOf(client.fd, false);
  // Not accepted yet: the listening socket stands for the connection.
  EXPECT_EQ(LoopbackPeer::owners("127.0.0.1", local, "127.0.0.1", remote),
            std::vector<std::int32_t>{::getpid()});
  Socket accepted{::accept(listener.fd, nullptr, nullptr)};
  EXPECT_EQ(LoopbackPeer::owners("127.0.0.1", local, "127.0.0.1", remote),
            std::vector<std::int32_t>{::getpid()});
  EXPECT_EQ(LoopbackPeer::owners("::ffff:127.0.0.1", local, "127.0.0.1", remote),
            std::vector<std::int32_t>{::getpid()});
  // A port nobody listens on, and an address that is none.
  EXPECT_TRUE(LoopbackPeer::owners("127.0.0.1", local, "127.0.0.1", 1).empty());
  EXPECT_TRUE(LoopbackPeer::owners("localhost", local, "127.0.0.1", remote).empty());
}

TEST(LoopbackPeer, ReadsTheKernelsTablesAndDescriptors) {
  testing::TemporaryFolder proc;
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  proc.write("net/tcp",
             header +
                 "   0: 0100007F:2406 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 111 1\n"
                 "   1: 0100007F:2406 0100007F:B0E3 01 00000000:00000000 00:00000000 00000000  1000 0 222 1\n"
                 "   2: 0100007F:B0E3 0100007F:2406 01 00000000:00000000 00:00000000 00000000  1000 0 333 1\n"
                 "   3: garbage\n");
  proc.write("net/tcp6",
             header +
                 "   0: 0000000000000000FFFF00000100007F:2407 0000000000000000FFFF00000100007F:C000 01 "
                 "00000000:00000000 00:00000000 00000000  1000 0 444 1\n"
                 "   1: 00000000000000000000000000000000:2408 00000000000000000000000000000000:0000 0A "
                 "00000000:00000000 00:00000000 00000000  1000 0 555 1\n");
  const auto holds = [&](int pid, int fd, const std::string& target) {
    std::filesystem::create_directories(proc.path() / std::to_string(pid) / "fd");
    std::filesystem::create_symlink(target, proc.path() / std::to_string(pid) / "fd" / std::to_string(fd));
  };
  holds(700, 3, "socket:[222]");
  holds(700, 4, "/dev/null");
  holds(701, 9, "socket:[222]");  // a child that inherited it
  holds(702, 5, "socket:[333]");  // our own end
  holds(703, 7, "socket:[444]");
  holds(704, 6, "socket:[555]");
  SystemPaths::Scope scope({.proc = proc.path()});

  EXPECT_EQ(LoopbackPeer::owners("127.0.0.1", 0xB0E3, "127.0.0.1", 0x2406),
            (std::vector<std::int32_t>{700, 701}));
  EXPECT_EQ(LoopbackPeer::owners("127.0.0.1", 0xC000, "127.0.0.1", 0x2407), (std::vector<std::int32_t>{703}));
  // Only the listener on every address of port 0x2408 can stand for a connection to it.
  EXPECT_EQ(LoopbackPeer::owners("127.0.0.1", 0xC001, "127.0.0.1", 0x2408), (std::vector<std::int32_t>{704}));
  EXPECT_TRUE(LoopbackPeer::owners("127.0.0.1", 0xC001, "127.0.0.1", 0x2409).empty());
}

// A browser starting a program shares its sockets with the child until the child replaces its
// program: the browser and its children hold the port; anyone else beside them does not.
TEST(LoopbackPeer, AProcessAndTheChildrenItIsStartingHoldItsSocketsTogether) {
  testing::TemporaryFolder proc;
  const auto process = [&](int pid, int parent) {
    proc.write(std::to_string(pid) + "/stat", std::to_string(pid) + " (chromium) S " + std::to_string(parent) +
                                                  " 700 700 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 73561 0 0\n");
  };
  process(700, 1);
  process(701, 700);
  process(702, 1);
  process(703, 701);
  SystemPaths::Scope scope({.proc = proc.path()});

  const struct {
    std::vector<std::int32_t> holders;
    bool held;
  } cases[] = {
      {{700}, true},
      {{700, 701}, true},
      {{700, 702}, false},       // another program beside it
      {{701}, false},            // its child alone
      {{700, 703}, false},       // a grandchild is not one being started by it
      {{700, 704}, false},       // gone, or hidden: nothing says whose it is
      {{}, false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(LoopbackPeer::heldBy(each.holders, 700), each.held) << ::testing::PrintToString(each.holders);
  }
}

// Which sockets a connection to 127.0.0.1 or ::1 on a port reaches, and whose they are: bound to
// that address or to every address of a family that carries it, listening, with an inode.
TEST(LoopbackPeer, ListsTheListenersALoopbackConnectionReaches) {
  testing::TemporaryFolder proc;
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const auto line = [](const std::string& local, const std::string& state, const std::string& uid,
                       const std::string& inode) {
    const bool v6 = local.find(':') == 32;
    const std::string remote = v6 ? "00000000000000000000000000000000:0000" : "00000000:0000";
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           " 0 " + inode + " 1\n";
  };
  proc.write("net/tcp", header + line("0100007F:2406", "0A", "1000", "11") +  // 127.0.0.1:9222
                            line("00000000:2406", "0A", "65534", "12") +      // every IPv4 address
                            line("0200007F:2406", "0A", "1000", "13") +       // 127.0.0.2: not reached
                            line("0100007F:2407", "0A", "1000", "14") +       // another port
                            line("0100007F:2406", "01", "1000", "15") +       // a connection
                            line("0100007F:2406", "0A", "1000", "0"));        // no inode
  proc.write("net/tcp6", header + line("00000000000000000000000001000000:2406", "0A", "1000", "21") +  // ::1
                             line("00000000000000000000000000000000:2406", "0A", "33", "22"));        // ::
  std::filesystem::create_directories(proc.path() / "700" / "fd");
  std::filesystem::create_symlink("socket:[21]", proc.path() / "700" / "fd" / "9");
  std::filesystem::create_symlink("/dev/null", proc.path() / "700" / "fd" / "1");
  SystemPaths::Scope scope({.proc = proc.path()});

  using Listener = LoopbackPeer::Listener;
  EXPECT_EQ(LoopbackPeer::listening(0x2406, false),
            (std::vector<Listener>{{1000, "11"}, {65534, "12"}, {33, "22"}}));
  EXPECT_EQ(LoopbackPeer::listening(0x2406, true), (std::vector<Listener>{{1000, "21"}, {33, "22"}}));
  EXPECT_TRUE(LoopbackPeer::listening(0x2408, false).empty());
  EXPECT_TRUE(LoopbackPeer::holds(700, "21"));
  EXPECT_FALSE(LoopbackPeer::holds(700, "11"));
  EXPECT_FALSE(LoopbackPeer::holds(701, "21")) << "a process that is not there holds nothing";
}

TEST(LoopbackPeer, FindsItsOwnListenerInTheRealTables) {
  testing::LoopbackListener listener;
  const auto port = listener.port;
  const auto found = LoopbackPeer::listening(port, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].uid, ::geteuid());
  EXPECT_TRUE(LoopbackPeer::holds(::getpid(), found[0].inode));
  EXPECT_TRUE(LoopbackPeer::listening(port, true).empty());
}

}  // namespace
}  // namespace ostrel
