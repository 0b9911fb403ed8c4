#include "Platform/Browser/DevToolsPort.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "Net/FakeHttpServer.h"
#include "Platform/SystemPaths.h"
#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// How long a test's ask waits for the fake browser's answer where one is expected: long enough
// for a loaded machine under a sanitizer; an answer that comes ends the wait at once.
constexpr std::chrono::milliseconds answerBound = std::chrono::minutes(2);

using testing::eventually;
using testing::FakeHttpServer;

TEST(DevToolsPort, TakesOnlyThePathOfTheAddressAnnouncedForThatPort) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> address;
    bool v6 = false;
  };
  const auto version = [](const std::string& url) {
    return R"({"Browser": "Chrome/156.0.8078.149", "webSocketDebuggerUrl": ")" + url + R"("})";
  };
  const std::vector<Case> cases = {
      {"as the browser announces it", version("ws://127.0.0.1:9222/devtools/browser/737a"),
       "ws://127.0.0.1:9222/devtools/browser/737a"},
      {"another loopback name", version("ws://localhost:9222/devtools/browser/737a"),
       "ws://127.0.0.1:9222/devtools/browser/737a"},
      {"IPv6 loopback", version("ws://[::1]:9222/devtools/browser/737a"),
       "ws://127.0.0.1:9222/devtools/browser/737a"},
      // Asked on [::1], the address stays there, whatever the reply names.
      {"asked on IPv6", version("ws://127.0.0.1:9222/devtools/browser/737a"),
       "ws://[::1]:9222/devtools/browser/737a", true},
      {"another machine", version("ws://203.0.113.9:9222/devtools/browser/737a"), std::nullopt},
      {"another port", version("ws://127.0.0.1:9333/devtools/browser/737a"), std::nullopt},
      {"no port", version("ws://127.0.0.1/devtools/browser/737a"), std::nullopt},
      {"a secure address", version("wss://127.0.0.1:9222/devtools/browser/737a"), std::nullopt},
      {"a web page", version("http://127.0.0.1:9222/json"), std::nullopt},
      {"a user name before the host", version("ws://127.0.0.1:9222@evil.example:9222/x"), std::nullopt},
      {"no address", R"({"Browser": "Chrome/156"})", std::nullopt},
      {"an address that is no text", R"({"webSocketDebuggerUrl": 9222})", std::nullopt},
      {"a list", R"(["ws://127.0.0.1:9222/devtools/browser/737a"])", std::nullopt},
      {"no JSON", "<html>DevTools</html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = DevToolsPort::fromVersion(c.body, 9222, c.v6);
    EXPECT_EQ(found ? std::optional(found->text) : std::nullopt, c.address);
  }
}

// The port is asked only when the process named holds it: this test program holds the fake
// service's port, so it may ask for itself and no other process may be asked for there.
TEST(DevToolsPort, AsksOnlyWhenTheBrowserItselfHoldsThePort) {
  FakeHttpServer service("");
  const std::string port = std::to_string(service.port());
  service.answer(FakeHttpServer::reply(
      200, R"({"webSocketDebuggerUrl": "ws://127.0.0.1:)" + port + R"(/devtools/browser/b1"})"));
  const auto found = DevToolsPort::ask(service.port(), ::getpid(), answerBound);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "ws://127.0.0.1:" + port + "/devtools/browser/b1");
  ASSERT_TRUE(eventually([&] { return service.requests().size() == 1; }));
  EXPECT_TRUE(service.requests()[0].starts_with("GET /json/version HTTP/1.1\r\n")) << service.requests()[0];

  // Named for another process (the one that started this test), which does not listen there, the
  // port is not even connected to.
  EXPECT_FALSE(DevToolsPort::ask(service.port(), ::getppid()));
  EXPECT_EQ(service.requests().size(), 1u);

  // Anything but a whole reply of 200 announces nothing.
  service.answer(FakeHttpServer::reply(
      404, R"({"webSocketDebuggerUrl": "ws://127.0.0.1:)" + port + R"(/devtools/browser/b1"})"));
  EXPECT_FALSE(DevToolsPort::ask(service.port(), ::getpid()));
  service.answer("");
  EXPECT_FALSE(DevToolsPort::ask(service.port(), ::getpid(), std::chrono::milliseconds(200)));
}

// Another program on the IPv4 loopback port makes a browser listen on [::1] instead: the port is
// asked there, with the same check, and the program on 127.0.0.1 gets no connection.
TEST(DevToolsPort, AsksOnIPv6WhenTheIPv4PortIsAnotherProgramsOnly) {
  // The service on [::1] and a socket on 127.0.0.1 with the same port, taken here, before the
  // other program is started: a port whose IPv4 side some program of the machine already holds is
  // given back and another one tried.
  std::unique_ptr<FakeHttpServer> service;
  int listener = -1;
  for (int attempt = 0; attempt < 50 && listener < 0; ++attempt) {
    service = std::make_unique<FakeHttpServer>("", true);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(service->port());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
      ::close(listener);
      listener = -1;
    }
  }
  ASSERT_GE(listener, 0) << "no port was free on both 127.0.0.1 and [::1]";
  const std::string port = std::to_string(service->port());
  service->answer(FakeHttpServer::reply(
      200, R"({"webSocketDebuggerUrl": "ws://[::1]:)" + port + R"(/devtools/browser/b6"})"));

  // The other program: a child that holds the IPv4 socket (this process gives its copy up) and
  // says on exit whether a connection came to it. It only makes system calls: this process has
  // other threads.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) _exit(3);
    (void)::read(done[0], &byte, 1);
    pollfd entry{listener, POLLIN, 0};
    _exit(::poll(&entry, 1, 0) > 0 ? 1 : 0);
  }
  ::close(listener);
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  const bool up = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  std::optional<Url> found;
  DevToolsPort::Listening where;
  if (up) {
    where = DevToolsPort::listening(service->port(), ::getpid());
    found = DevToolsPort::ask(service->port(), ::getpid(), answerBound);
  }
  ::close(done[1]);
  int status = 0;
  ::waitpid(squatter, &status, 0);
  ASSERT_TRUE(up) << "the other program did not start";
  EXPECT_EQ(where, (DevToolsPort::Listening{false, true, false}));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "ws://[::1]:" + port + "/devtools/browser/b6");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the program on 127.0.0.1 was connected to";
}

TEST(DevToolsPort, ReadsAPortFilesPortAndPath) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::int64_t> port;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"as the browser writes it", "9222\n/devtools/browser/ab12\n", 9222, "/devtools/browser/ab12"},
      {"a plus", "+9222\n/x\n", 9222, "/x"},
      {"blank lines first", "\n\n9222\n/x", 9222, "/x"},
      {"further lines unread", "9222\n/x\n/y\n", 9222, "/x"},
      {"a path naming a host, as written", "9222\n@evil.example/x\n", 9222, "@evil.example/x"},
      {"only the port line", "9222\n", std::nullopt, ""},
      {"a space before the port", " 9222\n/x\n", std::nullopt, ""},
      {"CR LF line ends", "9222\r\n/x\r\n", std::nullopt, ""},
      {"beyond 64 bits", "99999999999999999999\n/x\n", std::nullopt, ""},
      {"two signs", "+-5\n/x\n", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = DevToolsPort::readPortFile(c.text);
    ASSERT_EQ(read.has_value(), c.port.has_value());
    if (!read) continue;
    EXPECT_EQ(read->port, *c.port);
    EXPECT_EQ(read->path, c.path);
  }
}

// Where the browser's address is, from its command line and its port file, with the kernel's
// socket tables saying who listens on each port: the browser (pid 700) on 127.0.0.1:9222 and
// [::1]:9444, another user's program on 127.0.0.1:9333, nobody on 9555.
TEST(DevToolsPort, TakesAPortOnlyWhereTheBrowserListens) {
  testing::TemporaryFolder proc;
  testing::TemporaryFolder data;
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string me = std::to_string(::geteuid());
  const std::string other = std::to_string(::geteuid() + 1);
  const auto line = [](const std::string& local, const std::string& uid, const std::string& inode) {
    const std::string remote =
        local.find(':') == 32 ? "00000000000000000000000000000000:0000" : "00000000:0000";
    return "   0: " + local + " " + remote + " 0A 00000000:00000000 00:00000000 00000000  " + uid + " 0 " +
           inode + " 1\n";
  };
  proc.write("net/tcp", header + line("0100007F:2406", me, "11") + line("0100007F:2475", other, "12"));
  proc.write("net/tcp6", header + line("00000000000000000000000001000000:24E4", me, "13"));
  std::filesystem::create_directories(proc.path() / "700" / "fd");
  std::filesystem::create_symlink("socket:[11]", proc.path() / "700" / "fd" / "40");
  std::filesystem::create_symlink("socket:[13]", proc.path() / "700" / "fd" / "41");
  SystemPaths::Scope scope({.proc = proc.path()});

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> portFile;
    std::optional<std::string> address;
    bool known;
    std::optional<std::uint16_t> held;
  };
  const std::string chromium = "/usr/lib/chromium/chromium";
  const std::vector<Case> cases = {
      {"port file, IPv4", {chromium}, "9222\n/devtools/browser/a\n", "ws://127.0.0.1:9222/devtools/browser/a", true,
       std::nullopt},
      {"port file, IPv6", {chromium}, "9444\n/devtools/browser/b\n", "ws://[::1]:9444/devtools/browser/b", true,
       std::nullopt},
      {"port file of another user's port", {chromium}, "9333\n/devtools/browser/c\n", std::nullopt, false, 9333},
      {"port file of a port nobody holds", {chromium}, "9555\n/devtools/browser/d\n", std::nullopt, false,
       std::nullopt},
      {"port file whose path names a host", {chromium}, "9222\n@evil.example/x\n", std::nullopt, false,
       std::nullopt},
      {"no port file", {chromium}, std::nullopt, std::nullopt, false, std::nullopt},
      {"fixed port, not asked", {chromium, "--remote-debugging-port=9222"}, "9444\n/devtools/browser/b\n",
       std::nullopt, true, std::nullopt},
      {"fixed port on IPv6", {chromium, "https://a.test/", "--remote-debugging-port=9444"}, std::nullopt,
       std::nullopt, true, std::nullopt},
      {"fixed port of another user's", {chromium, "--remote-debugging-port=9333"}, "9222\n/devtools/browser/a\n",
       std::nullopt, false, 9333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(data.path() / "DevToolsActivePort");
    if (c.portFile) data.write("DevToolsActivePort", *c.portFile);
    const auto found = DevToolsPort::find(700, c.arguments, data.path(), false);
    EXPECT_EQ(found.address ? std::optional(found.address->text) : std::nullopt, c.address);
    EXPECT_EQ(found.known, c.known);
    EXPECT_EQ(found.heldByOtherUser, c.held);
  }
}

}  // namespace
}  // namespace ostrel
