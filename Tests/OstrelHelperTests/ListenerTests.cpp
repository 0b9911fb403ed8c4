#include "OstrelHelper/CheckThreads.h"
#include "OstrelHelper/Controller.h"
#include "OstrelHelper/HelperLog.h"
#include "OstrelHelper/Listener.h"
#include "OstrelHelper/Service.h"
#include "OstrelKit/Helper/CodeSignature.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SigningKey.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"

#include "OstrelHelperTests/CliProbe.h"
#include "OstrelHelperTests/MovedClock.h"
#include "Support/BuildPaths.h"
#include "Support/CallerProcess.h"
#include "Support/Eventually.h"
#include "Support/HostileCallers.h"
#include "Support/RawFrames.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using testing::eventually;

const std::string versionRequest = R"({"id":1,"call":"versionWithReply:"})";

// Stands where a check opens a caller's program, as a file system that no longer answers does (a
// FUSE server that stopped), or where an admitted caller is checked again before a request: the
// checks of callers other than root wait there until the test lets them go (at the latest when
// this goes). Its state is shared with the checks' threads, which a check given up leaves waiting
// after the test's scope.
class StuckPrograms {
 public:
  ~StuckPrograms() { release(); }

  AdmissionSteps opening() const { return at(AdmissionStep::opening); }
  AdmissionSteps at(AdmissionStep held) const {
    return [state = state_, held](AdmissionStep step, const PeerIdentity& caller) {
      if (step == held) hold(*state, caller);
    };
  }
  std::function<void(const PeerIdentity&)> rechecking() const {
    return [state = state_](const PeerIdentity& caller) { hold(*state, caller); };
  }

  // Waits until `count` checks in all have come to their program (a hang guard of a minute).
  bool holding(int count) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state_->held >= count; });
  }
  int held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
  }

  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
  };

  static void hold(State& state, const PeerIdentity& caller) {
    if (caller.uid == 0) return;
    std::unique_lock lock(state.mutex);
    ++state.held;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.released; });
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Where the admission of a caller other than root begins: each waits there until the test lets that
// many in (a hang guard of a minute), so the test can make a caller act between its connection being
// accepted and its check.
class AdmissionGate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    const int mine = ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return allowed_ >= mine; });
  }
  bool arrived(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= count; });
  }
  void allow(int count) {
    std::lock_guard lock(mutex_);
    allowed_ = count;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int allowed_ = 0;
};

// The daemon's checks, with each admission of a caller other than root held at an AdmissionGate.
class GatedChecks final : public CallerChecks {
 public:
  GatedChecks(std::unique_ptr<CallerChecks> checks, std::shared_ptr<AdmissionGate> gate)
      : checks_(std::move(checks)), gate_(std::move(gate)) {}
  Ticket admit(const LocalSocket::Credentials& caller) override {
    if (caller.uid != 0) gate_->pass();
    return checks_->admit(caller);
  }
  Ticket recheck(const PeerIdentity& peer) override { return checks_->recheck(peer); }
  void release(Ticket ticket) override { checks_->release(ticket); }
  std::size_t stuck(uid_t user) const override { return checks_->stuck(user); }
  bool sharesDescriptors() const override { return checks_->sharesDescriptors(); }

 private:
  std::unique_ptr<CallerChecks> checks_;
  std::shared_ptr<AdmissionGate> gate_;
};

// The next reply on `fd`, past what the daemon says of the connection meanwhile (that it is
// checking the caller, on a slow machine); absent when the connection ends first.
std::optional<std::string> readReply(int fd) {
  for (auto message = MessageFrame::read(fd); message; message = MessageFrame::read(fd)) {
    if (!HelperProtocol::noticeIn(*message)) return message;
  }
  return std::nullopt;
}

// What the daemon did with a request sent on `fd`: "answered", "refused: <why>" (what it said
// before it closed the connection, once closed) or "closed".
std::string outcomeOn(int fd) {
  std::optional<std::string> refused;
  for (auto message = MessageFrame::read(fd); message; message = MessageFrame::read(fd)) {
    auto notice = HelperProtocol::noticeIn(*message);
    if (!notice) return "answered";
    if (notice->refused) refused = *notice->refused;
  }
  return refused ? "refused: " + *refused : "closed";
}

// Connects to the daemon and waits for its go-ahead, as every caller of ours does before it writes
// (a refusal in its place is left to be read).
FileDescriptor dial(const std::filesystem::path& socketPath) {
  auto fd = LocalSocket::connect(socketPath);
  testing::awaitGoAhead(fd.get());
  return fd;
}

// A socket whose reads and writes give up after a minute: a daemon that never answers fails the
// test rather than hangs it.
FileDescriptor guarded(FileDescriptor fd) {
  const timeval bound{.tv_sec = 60, .tv_usec = 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  return fd;
}

// Whether the daemon has not closed its end, not waiting: the end of the stream is not reached
// past what the daemon says of the connection meanwhile (that it is still checking the caller, on
// a slow machine), which is read and passed over. Anything else waiting is left to be read.
bool stillOpen(const FileDescriptor& fd) {
  std::string waiting(4 + (std::size_t{64} << 10), '\0');
  for (;;) {
    const ssize_t peeked = ::recv(fd.get(), waiting.data(), waiting.size(), MSG_DONTWAIT | MSG_PEEK);
    if (peeked < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (peeked == 0) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(waiting.data());
    const std::size_t size = peeked < 4 ? 0 : std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                                                  std::size_t{header[2]} << 8 | header[3];
    if (peeked < 4 || static_cast<std::size_t>(peeked) < 4 + size ||
        !HelperProtocol::noticeIn(std::string_view(waiting.data() + 4, size)))
      return true;
    ::recv(fd.get(), waiting.data(), 4 + size, MSG_DONTWAIT);
  }
}

// The parts the test program plays as an ordinary user's callers, in children of their own: the
// test program has threads (the daemon's loop, its checks, the control queue), so a child that
// did this work after a plain fork could hang on a lock one of them held (Support/ForkAlone.h).
// Each is given the daemon's socket first.

// Connects four times, asking each time for the version: step 0 says what became of each request,
// any later step which of its connections the daemon still keeps open. A caller refused on its
// connection alone may find it closed before its request goes: what the daemon told it is read all
// the same.
const testing::StepsRole listenerFourCallers("listener-four-callers", [](const std::vector<std::string>& arguments) {
  auto held = std::make_shared<std::vector<FileDescriptor>>();
  return testing::Steps([socketPath = std::filesystem::path(arguments.at(0)), held](int step) {
    std::string said;
    if (step == 0) {
      for (int i = 0; i < 4; ++i) {
        held->push_back(guarded(dial(socketPath)));
        MessageFrame::write(held->back().get(), versionRequest);
        said += outcomeOn(held->back().get()) + "; ";
      }
      return said;
    }
    for (const auto& fd : *held) said += stillOpen(fd) ? "open " : "closed ";
    return said;
  });
});

// Floods the daemon on one connection with `flood` (its second argument) requests to set fan 0,
// ids 1 up, a version request (id 1000) sent after the second of them. Step 0 sends them all and
// waits for the version's answer, which the daemon gives once it has taken the first two requests
// on; any later step reads the answers to the flood and says how many came.
const testing::StepsRole listenerFloodingCaller("listener-flooding-caller", [](const std::vector<std::string>& arguments) {
  auto held = std::make_shared<FileDescriptor>();
  return testing::Steps([socketPath = std::filesystem::path(arguments.at(0)), flood = std::stoi(arguments.at(1)),
                         held](int step) {
    if (step == 0) {
      *held = guarded(dial(socketPath));
      std::string frames;
      for (int id = 1; id <= flood; ++id) {
        frames += MessageFrame::encode(R"({"id":)" + std::to_string(id) +
                                       R"(,"call":"setPolicyWithFan:policy:reply:","fan":0,"policy":"{\"fixed\":{\"rpm\":3000}}"})");
        if (id == 2) frames += MessageFrame::encode(R"({"id":1000,"call":"versionWithReply:"})");
      }
      if (::send(held->get(), frames.data(), frames.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frames.size()))
        return std::string("not sent");
      const auto reply = readReply(held->get());
      return "sent; " + (reply ? "answered " + std::to_string(HelperProtocol::decodeReply(*reply).id) : "closed");
    }
    int answered = 0;
    while (answered < flood && readReply(held->get())) ++answered;
    return std::to_string(answered) + " answered";
  });
});

// Opens connections (its second argument says how many), and on each sends requests (as many as
// its third argument says, ids 1 up) to set fan 0 to the speed its fifth argument names, each
// padded to a frame of the size its fourth argument gives, then a version request (id 1000). Step
// 0 sends them all; step 1 reads the version's answer on each connection; step 2 reads the
// policies' answers on each (past the version's, where step 1 did not read it); steps 1 and 2 say
// on how many connections every answer came.
testing::Steps requestsOfSize(const std::vector<std::string>& arguments) {
  auto held = std::make_shared<std::vector<FileDescriptor>>();
  return testing::Steps([socketPath = std::filesystem::path(arguments.at(0)), connections = std::stoi(arguments.at(1)),
                         requests = std::stoi(arguments.at(2)), frame = std::stoul(arguments.at(3)),
                         rpm = arguments.at(4), held](int step) {
    if (step == 0) {
      std::string frames;
      for (int id = 1; id <= requests; ++id) {
        std::string request = R"({"id":)" + std::to_string(id) +
                              R"(,"call":"setPolicyWithFan:policy:reply:","fan":0,"policy":"{\"fixed\":{\"rpm\":)" + rpm +
                              R"(}}","pad":")";
        const std::size_t rest = 4 + request.size() + 2;
        request += std::string(frame > rest ? frame - rest : 0, 'x') + R"("})";
        frames += MessageFrame::encode(request);
      }
      frames += MessageFrame::encode(R"({"id":1000,"call":"versionWithReply:"})");
      for (int i = 0; i < connections; ++i) {
        held->push_back(guarded(dial(socketPath)));
        if (::send(held->back().get(), frames.data(), frames.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frames.size()))
          return std::string("not sent");
      }
      return std::string("sent");
    }
    const int wanted = step == 1 ? 1 : requests;
    int complete = 0;
    for (const auto& fd : *held) {
      int came = 0;
      while (came < wanted) {
        const auto reply = readReply(fd.get());
        if (!reply) break;
        if ((HelperProtocol::decodeReply(*reply).id == 1000) == (step == 1)) ++came;
      }
      if (came == wanted) ++complete;
    }
    return std::to_string(complete) + (step == 1 ? " read" : " answered");
  });
}
const testing::StepsRole requestsOf65531("listener-requests-65531", requestsOfSize, 65531);
const testing::StepsRole requestsOf65532("listener-requests-65532", requestsOfSize, 65532);
const testing::StepsRole requestsOf65533("listener-requests-65533", requestsOfSize, 65533);
const testing::StepsRole requestsOf65534("listener-requests-65534", requestsOfSize, 65534);
const testing::StepsRole requestsOf65530("listener-requests-65530", requestsOfSize, 65530);

// Makes itself dumpable (so that its user could write code into it) and connects 20 times: says
// how many times the daemon told it that was why it was refused.
const testing::StepsRole listenerDumpableCaller("listener-dumpable-caller", [](const std::vector<std::string>& arguments) {
  return testing::Steps([socketPath = std::filesystem::path(arguments.at(0))](int) {
    if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) return std::string("still not dumpable");
    int told = 0;
    for (int i = 0; i < 20; ++i) {
      auto fd = guarded(dial(socketPath));
      if (outcomeOn(fd.get()) == "refused: dumpable: uid 65534 can rewrite its memory") ++told;
    }
    return std::to_string(told) + " told why";
  });
});

// Maps the file named by its second argument 3000 times, each at its own address with the same
// offset (so that none merges with its neighbour), then asks for the version: says what became of
// its request (read even when the daemon closed the connection before the request went).
const testing::StepsRole listenerMappingCaller("listener-mapping-caller", [](const std::vector<std::string>& arguments) {
  return testing::Steps([socketPath = std::filesystem::path(arguments.at(0)), mapped = arguments.at(1)](int) {
    const int fd = ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < 3000; ++i) {
      if (fd < 0 || ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED)
        return std::string("could not map");
    }
    auto socket = guarded(dial(socketPath));
    MessageFrame::write(socket.get(), versionRequest);
    return outcomeOn(socket.get());
  });
});

// The daemon's listener over a controller of a fresh simulated machine, on a socket in a
// temporary system root, served on its own loop. The test program is signed by the build as
// "dev.ostrel.cli", so its own connections are admitted.
class ListenerTest : public ::testing::Test {
 protected:
  TemporaryFolder root{"listener"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::mutex linesMutex;
  std::vector<std::string> lines;
  HelperLog::Capture capture{[this](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  }};
  std::filesystem::path socketPath = root / "helper.sock";
  std::unique_ptr<Controller> controller;
  std::unique_ptr<Service> service;
  boost::asio::io_context loop;
  std::unique_ptr<Listener> listener;
  std::thread serving;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the controller drives the fans, which takes root";
    ASSERT_TRUE(CodeSignature::own()) << "the build signs the test program";
    controller = std::make_unique<Controller>();
    service = std::make_unique<Service>(*controller);
    listen({});
  }

  void TearDown() override {
    stopServing();
    // What the daemon said, when it did not do what the test expected.
    if (HasFailure()) {
      std::lock_guard lock(linesMutex);
      for (auto line = lines.size() > 200 ? lines.end() - 200 : lines.begin(); line != lines.end(); ++line)
        std::fprintf(stderr, "daemon: %s\n", line->c_str());
    }
    // Replies still queued refer to the service: let them run before it goes.
    if (controller) controller->queue().sync([] {});
  }

  // Serves with `limits`. Where the checks go by the real clock, their limit is far beyond what
  // reading the test program (a large sanitizer build, which each user's first caller has read)
  // takes on a loaded machine: only the tests that move the checks' clock are about that limit.
  // With a gate, each admission of a caller other than root waits there first.
  void listen(Listener::Limits limits, std::shared_ptr<AdmissionGate> gate = nullptr) {
    stopServing();
    if (!limits.checks.clock) limits.checks.longest = std::chrono::minutes(10);
    auto team = CodeSignature::own()->teamIdentifier;
    Listener::Requirement requirement = [team] {
      return CodeRequirement{team, {std::string(HelperConstants::cliIdentifier)}};
    };
    Listener::MakeChecks gated;
    if (gate) {
      gated = [gate, requirement, checks = limits.checks](CallerChecks::Told told) -> std::unique_ptr<CallerChecks> {
        return std::make_unique<GatedChecks>(std::make_unique<CheckThreads>(checks, requirement, std::move(told)),
                                             gate);
      };
    }
    listener = std::make_unique<Listener>(loop, *service, socketPath, requirement, limits, gated);
    listener->start();
    loop.restart();
    serving = std::thread([this] {
      auto work = boost::asio::make_work_guard(loop);
      loop.run();
    });
  }

  void stopServing() {
    if (serving.joinable()) {
      loop.stop();
      serving.join();
    }
    listener.reset();
  }

  bool logged(const std::string& text) {
    return eventually([&] {
      std::lock_guard lock(linesMutex);
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
    });
  }

  static bool open(const FileDescriptor& fd) { return stillOpen(fd); }

  // A copy of the probe the daemon has not seen (a file of its own, the signature carried along),
  // so that a caller running it is checked afresh.
  std::filesystem::path freshProbe(const std::string& name) {
    if (!std::filesystem::exists(root / "probe")) testing::cliProbe(root.path());
    const auto copy = root / name;
    std::filesystem::copy_file(root / "probe", copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  // Whether a caller running `program` as root is answered (a hang guard of a minute).
  bool answersFreshCaller(const std::filesystem::path& program) {
    const auto result = ChildProcess::run({program.string(), socketPath.string(), versionRequest},
                                          {.timeout = std::chrono::minutes(1)});
    return result.status == 0 &&
           HelperProtocol::decodeReply(result.output).text == HelperConstants::version();
  }

  static HelperProtocol::Reply exchange(int fd, const std::string& request) {
    EXPECT_TRUE(MessageFrame::write(fd, request));
    auto reply = readReply(fd);
    if (!reply) {
      ADD_FAILURE() << "no reply to " << request.substr(0, 60);
      return {};
    }
    return HelperProtocol::decodeReply(*reply);
  }
};

// An answer that would not fit in a frame (here the error naming an unknown call of almost a
// whole frame, with requests that large allowed) is replaced by a short error under the same id;
// the connection carries on.
TEST_F(ListenerTest, AnswerTooLargeForAFrameBecomesAnError) {
  listen({.largestRequest = MessageFrame::largestMessage});
  auto client = dial(socketPath);
  std::string request = R"({"id":5,"call":")" + std::string(MessageFrame::largestMessage - 40, 'x') + R"("})";
  ASSERT_LE(request.size(), MessageFrame::largestMessage);

  auto reply = exchange(client.get(), request);
  EXPECT_EQ(reply.id, 5u);
  EXPECT_EQ(reply.error, "reply too large");
  EXPECT_EQ(exchange(client.get(), versionRequest).text, HelperConstants::version());
}

// Replies are written from the loop, never from the control queue: a caller that asks and asks
// but never reads holds nothing up. Its unread replies stop its requests being read, and once
// they make no progress it is disconnected.
TEST_F(ListenerTest, CallerThatStopsReadingHoldsNothingUp) {
  listen({.sendStall = std::chrono::milliseconds(200), .unsentReplies = 4096});
  auto client = dial(socketPath);
  // The caller keeps asking until the daemon closes its connection: its writes block once the
  // daemon stops reading, and only the daemon's judgement ends them, however slow the machine.
  // The time-out only keeps a daemon that never judges from hanging the test.
  timeval timeout{.tv_sec = 60, .tv_usec = 0};
  ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int asked = 0;
  while (asked < 2'000'000) {
    std::string request = R"({"id":)" + std::to_string(asked + 1) + R"(,"call":"policiesWithReply:"})";
    if (!MessageFrame::write(client.get(), request)) break;
    ++asked;
  }
  controller->queue().sync([] {});
  auto other = dial(socketPath);
  EXPECT_EQ(exchange(other.get(), versionRequest).text, HelperConstants::version());

  EXPECT_TRUE(logged("does not read its replies; connection closed"));
  int answered = 0;
  while (readReply(client.get())) ++answered;
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, asked);
}

// The kernel names the process that sent each message: a child that inherited the admitted
// caller's socket (and could exec into anything) is not the admitted caller. Its message is not
// answered, and the connection is closed. The line that says so is the caller's to cause at will:
// it counts towards its user's limit like a refusal.
TEST_F(ListenerTest, AMessageFromAnotherProcessOnTheSocketClosesIt) {
  listen({.log = {.window = std::chrono::hours(1), .lines = 2}});
  std::vector<pid_t> children;
  for (int round = 0; round < 4; ++round) {
    auto client = dial(socketPath);
    EXPECT_EQ(exchange(client.get(), versionRequest).text, HelperConstants::version());
    // The daemon's loop runs on another thread of this process, which may hold the allocator's lock
    // at the fork: the child makes no allocation, only system calls, on a frame encoded beforehand.
    const std::string frame = MessageFrame::encode(versionRequest);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(120);  // a connection neither answered nor closed ends the child instead of the test
      // Only the caller's end goes with the child (here the daemon's ends live in this process too).
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != client.get()) ::close(fd);
      }
      for (std::size_t sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(client.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(2);  // closed before the whole message went
        sent += static_cast<std::size_t>(n);
      }
      char byte = 0;
      ssize_t got = -1;
      do got = ::recv(client.get(), &byte, 1, 0);
      while (got < 0 && errno == EINTR);
      ::_exit(got > 0 ? 0 : 2);  // anything back is an answer; end of stream or reset is the close
    }
    children.push_back(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the child's connection was neither answered nor closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the child was answered";
    EXPECT_FALSE(readReply(client.get())) << "the connection is closed";
  }
  EXPECT_TRUE(logged("pid " + std::to_string(children.front()) + " sent on the connection of pid " +
                     std::to_string(::getpid())));
  stopServing();
  std::lock_guard lock(linesMutex);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find(" sent on the connection of ") != std::string::npos; }),
            2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "2 more lines of uid 0 left out"), 1);
}

// The signed tool run by an ordinary user under LD_PRELOAD could run any code with the tool's
// signature: it is refused before anything it sent is read. So is the same tool while it is
// dumpable, since any process of its user could write code into it. Without either, the same
// user and tool are answered.
TEST_F(ListenerTest, ASignedCallerItsUserCouldRewriteIsRefused) {
  const auto probe = testing::cliProbe(root.path());
  auto run = [&](std::vector<std::string> environment, std::vector<std::string> options = {}) {
    environment.push_back("PATH=/usr/bin:/bin");
    // A sanitizer build's program refuses to start when a library is loaded before its runtime.
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    std::vector<std::string> command{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     probe.string()};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {socketPath.string(), versionRequest});
    return ChildProcess::run(command, {.timeout = std::chrono::seconds(30), .environment = environment})
        .status;
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(run({"LD_PRELOAD=libm.so.6"}), 2);
  EXPECT_TRUE(logged("(" + probe.string() + "): runs with LD_PRELOAD set"));
  EXPECT_EQ(run({}, {"--dumpable"}), 2);
  EXPECT_TRUE(logged("(" + probe.string() + "): dumpable: uid 65534 can rewrite its memory"));
}

// Thousands of idle callers and one that sends a byte now and then cost the loop almost nothing:
// a caller who wants something is answered at once, and its policy is applied.
TEST_F(ListenerTest, ThousandsOfIdleCallersDoNotKeepOneFromBeingAnswered) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 4500) GTEST_SKIP() << "needs 4500 descriptors (both ends live in this process)";
  rlimit raised{std::min<rlim_t>(limit.rlim_max, 8192), limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);

  std::vector<FileDescriptor> idle;
  for (int i = 0; i < 2000; ++i) idle.push_back(dial(socketPath));
  auto slow = dial(socketPath);
  std::string frame = MessageFrame::encode(versionRequest);
  ASSERT_EQ(::send(slow.get(), frame.data(), 3, MSG_NOSIGNAL), 3);

  auto caller = dial(socketPath);
  auto reply = exchange(caller.get(), R"({"id":9,"call":"setPolicyWithFan:policy:reply:","fan":0,)"
                                      R"("policy":"{\"fixed\":{\"rpm\":3000}}"})");
  EXPECT_EQ(reply.id, 9u);
  EXPECT_EQ(reply.error, std::nullopt);
  EXPECT_EQ(reply.text, std::nullopt);
  EXPECT_EQ(controller->queue().sync([&] { return controller->engine().policies().count(0); }), 1u);

  ASSERT_EQ(::send(slow.get(), frame.data() + 3, frame.size() - 3, MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size() - 3));
  EXPECT_EQ(HelperProtocol::decodeReply(readReply(slow.get()).value_or("{}")).text,
            HelperConstants::version());
  // They are root's, which is held to no share of the connections: every one is still open.
  EXPECT_EQ(std::count_if(idle.begin(), idle.end(), [](const FileDescriptor& fd) { return !open(fd); }), 0);
  idle.clear();
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A caller may shut its sending side once its request is sent: the request is answered all the
// same, and then the connection is closed. A message cut short by the shutdown is not answered.
TEST_F(ListenerTest, ARequestFollowedByShuttingTheSendingSideIsAnswered) {
  auto whole = guarded(dial(socketPath));
  ASSERT_TRUE(MessageFrame::write(whole.get(), versionRequest));
  ASSERT_EQ(::shutdown(whole.get(), SHUT_WR), 0);
  EXPECT_EQ(outcomeOn(whole.get()), "answered");
  EXPECT_FALSE(readReply(whole.get())) << "closed after its answer";

  auto cut = guarded(dial(socketPath));
  const std::string frame = MessageFrame::encode(versionRequest);
  ASSERT_EQ(::send(cut.get(), frame.data(), frame.size() - 1, MSG_NOSIGNAL), static_cast<ssize_t>(frame.size() - 1));
  ASSERT_EQ(::shutdown(cut.get(), SHUT_WR), 0);
  EXPECT_EQ(outcomeOn(cut.get()), "closed");
}

// What one caller may hold is bounded: past the most connections the one idle longest is closed
// to let a new caller in, and a message left unfinished ends its connection.
TEST_F(ListenerTest, CallersAreBoundedInNumberAndInTime) {
  listen({.connections = 4, .messageTime = std::chrono::milliseconds(100)});
  std::vector<FileDescriptor> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(dial(socketPath));
    EXPECT_EQ(exchange(idle.back().get(), versionRequest).text, HelperConstants::version());
  }
  auto newcomer = dial(socketPath);
  EXPECT_EQ(exchange(newcomer.get(), versionRequest).text, HelperConstants::version());
  EXPECT_FALSE(readReply(idle.front().get())) << "the longest idle was closed";
  EXPECT_TRUE(logged("(too many connections)"));

  ASSERT_EQ(::send(newcomer.get(), "\0\0", 2, MSG_NOSIGNAL), 2);
  EXPECT_FALSE(readReply(newcomer.get()));
  EXPECT_TRUE(logged("message left unfinished; connection closed"));
}

// An ordinary user's caller refused again and again (here: it is dumpable, so its user could
// write code into it) leaves a few lines in the log and a count of the rest, said when the window
// is over or, as here, when the daemon stops.
TEST_F(ListenerTest, RefusalsAreLoggedAFewTimesAUserAndTheRestCounted) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  listen({.log = {.window = std::chrono::hours(1), .lines = 3}});
  std::string refused = testing::unprivileged(listenerDumpableCaller, {socketPath.string()});
  EXPECT_EQ(refused, "20 told why") << "each refused caller is told why, however many are logged";
  stopServing();
  std::lock_guard lock(linesMutex);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("refused pid ") &&
                                   line.ends_with("dumpable: uid 65534 can rewrite its memory");
                          }),
            3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "17 more lines of uid 65534 left out"), 1);
}

// A caller can leave messages unfinished at will (a byte, then nothing): like refusals, a few lines
// a window per user and a count of the rest.
TEST_F(ListenerTest, UnfinishedMessagesAreLoggedAFewTimesAUserAndTheRestCounted) {
  listen({.messageTime = std::chrono::milliseconds(20), .log = {.window = std::chrono::hours(1), .lines = 3}});
  for (int i = 0; i < 10; ++i) {
    auto fd = dial(socketPath);
    ASSERT_EQ(::send(fd.get(), "\0", 1, MSG_NOSIGNAL), 1);
    EXPECT_FALSE(readReply(fd.get())) << "closed once its message was overdue";
  }
  stopServing();
  std::lock_guard lock(linesMutex);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.ends_with(": message left unfinished; connection closed");
                          }),
            3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "7 more lines of uid 0 left out"), 1);
}

// A caller can send malformed requests, or messages larger than allowed, at will: every line it
// causes, whichever, counts towards one limit per user, and the rest are counted.
TEST_F(ListenerTest, EveryLineACallerCausesCountsTowardsOneLimitPerUser) {
  listen({.log = {.window = std::chrono::hours(1), .lines = 3}});
  for (int i = 0; i < 10; ++i) {
    auto oversized = dial(socketPath);
    ASSERT_EQ(::send(oversized.get(), "\x7f\xff\xff\xff", 4, MSG_NOSIGNAL), 4);
    EXPECT_FALSE(readReply(oversized.get())) << "closed";
    auto fd = dial(socketPath);
    EXPECT_EQ(exchange(fd.get(), R"({"id":7,"call":"noSuchCall"})").id, 7u) << "a malformed request is answered";
  }
  stopServing();
  std::lock_guard lock(linesMutex);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("pid " + std::to_string(::getpid()));
                          }),
            3)
      << "the first three of either kind";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "17 more lines of uid 0 left out"), 1);
}

// A caller that hangs up while it waits for its check gives back at once what it held: the
// daemon's descriptor of its connection, its place among its user's connections and its turn among
// its user's checks. Here no check runs at all (nor opens the caller's program), so only the
// hang-up can end the wait; the user's share is two connections. The two are known to wait when
// the listener counts them (its descriptors alone could also count one being accepted beside what
// it opens to note the program), and only then does the third connect.
TEST_F(ListenerTest, ACallerThatHangsUpBeforeItsProgramIsCheckedGivesBackWhatItHeld) {
  listen({.perUser = 2, .checks = {.threads = 0}});
  const auto probe = testing::cliProbe(root.path());
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  auto held = [&] {
    std::promise<std::size_t> seen;
    boost::asio::post(loop, [&] { seen.set_value(listener->holds(65534)); });
    return seen.get_future().get();
  };
  auto caller = [&] {
    return std::make_unique<testing::CallerProcess>(
        std::vector<std::string>{probe.string(), socketPath.string(), versionRequest}, 65534);
  };
  const auto before = descriptors();
  std::vector<std::unique_ptr<testing::CallerProcess>> callers;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    callers.push_back(caller());
    callers.push_back(caller());
    ASSERT_TRUE(eventually([&] { return held() == 2; })) << "two callers wait";
    EXPECT_TRUE(eventually([&] { return descriptors() == before + 2; })) << "each with its connection open";
    auto third = caller();
    EXPECT_TRUE(eventually([&] { return third->ended(); })) << "a third is beyond the user's share";
    callers.clear();
    EXPECT_TRUE(eventually([&] { return held() == 0; })) << "the callers' places were kept";
    EXPECT_TRUE(eventually([&] { return descriptors() == before; })) << "the callers' descriptors were kept";
  }
  EXPECT_TRUE(logged(" of uid 65534: hung up before its program was checked"));
}

// Connections are shared between users. An ordinary user's caller beyond its share is closed
// unanswered (its user's other connections stay); when room must be made, the user holding the
// most gives way, though another user's connections are older.
TEST_F(ListenerTest, ConnectionsAreSharedFairlyBetweenUsers) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  listen({.connections = 5, .perUser = 3});
  std::vector<FileDescriptor> system;  // root's, the oldest
  for (int i = 0; i < 2; ++i) {
    system.push_back(dial(socketPath));
    EXPECT_EQ(exchange(system.back().get(), versionRequest).text, HelperConstants::version());
  }
  testing::UnprivilegedChild user(listenerFourCallers, {socketPath.string()});
  EXPECT_EQ(user.step(0), "answered; answered; answered; refused: uid 65534 holds 3 connections; ");
  EXPECT_EQ(user.step(1), "open open open closed ") << "its fourth was refused, the first three kept";
  EXPECT_TRUE(open(system[0]) && open(system[1]));
  EXPECT_TRUE(logged(": uid 65534 holds 3 connections"));

  auto newcomer = dial(socketPath);
  EXPECT_EQ(exchange(newcomer.get(), versionRequest).text, HelperConstants::version());
  EXPECT_EQ(user.step(1), "closed open open closed ") << "the user holding the most gave way";
  EXPECT_TRUE(open(system[0]) && open(system[1]));
  EXPECT_TRUE(logged("(too many connections)"));
}

// A caller whose program lies on a file system that no longer answers holds up only its own check:
// the check waits on a thread of its own while the loop goes on answering the callers it admitted
// and admitting fresh ones, root's among them (from a program the daemon has not seen, so that its
// check runs).
TEST_F(ListenerTest, ACallerWhoseFileSystemNeverAnswersKeepsNobodyElseWaiting) {
  StuckPrograms stuck;
  listen({.checks = {.steps = stuck.opening()}});
  auto admitted = guarded(dial(socketPath));
  EXPECT_EQ(exchange(admitted.get(), versionRequest).text, HelperConstants::version());

  const auto probe = testing::cliProbe(root.path());
  testing::CallerProcess stalled({probe.string(), socketPath.string(), versionRequest}, 65534);
  ASSERT_TRUE(stuck.holding(1)) << "the caller's check never came to its program";

  EXPECT_EQ(exchange(admitted.get(), versionRequest).text, HelperConstants::version())
      << "an admitted caller was not answered";
  EXPECT_TRUE(answersFreshCaller(freshProbe("fresh"))) << "a fresh caller of root was not admitted";
  EXPECT_EQ(stuck.held(), 1);
}

// The check of an admitted caller before each of its requests runs off the loop: while one user's
// is held (here by the test), root's admitted caller is answered, and the held request is answered
// once its check ends.
TEST_F(ListenerTest, ACheckBeforeARequestKeepsNobodyElseWaiting) {
  StuckPrograms stuck;
  listen({.checks = {.rechecking = stuck.rechecking()}});
  auto admitted = guarded(dial(socketPath));
  EXPECT_EQ(exchange(admitted.get(), versionRequest).text, HelperConstants::version());

  const auto probe = testing::cliProbe(root.path());
  testing::CallerProcess held({probe.string(), socketPath.string(), versionRequest}, 65534);
  ASSERT_TRUE(stuck.holding(1)) << "the caller's request was never checked";
  EXPECT_EQ(exchange(admitted.get(), versionRequest).text, HelperConstants::version())
      << "an admitted caller was not answered";
  EXPECT_FALSE(held.ended());
  stuck.release();
  EXPECT_TRUE(eventually([&] { return held.ended(); })) << "the held request was never answered";
}

// A caller that maps more than any genuine caller does (one file mapped thousands of times under a
// long path: megabytes of /proc maps, as a preloaded library could make of the app) is refused,
// saying so; what a check reads of a caller is bounded.
TEST_F(ListenerTest, ACallerMappingMoreThanACallerMayIsRefusedSayingSo) {
  std::filesystem::path folder = root.path();
  for (char letter = 'a'; letter < 'i'; ++letter) folder /= std::string(200, letter);
  std::filesystem::create_directories(folder);
  for (auto up = folder; up != root.path(); up = up.parent_path())
    std::filesystem::permissions(up, std::filesystem::perms(0755));
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const auto mapped = folder / "mapped";
  std::ofstream(mapped) << std::string(4096, 'x');
  const std::string said = testing::unprivileged(listenerMappingCaller, {socketPath.string(), mapped.string()});
  EXPECT_EQ(said, "refused: has more memory mappings than a caller may have (over 4 MiB of maps)");
  EXPECT_TRUE(logged(": has more memory mappings than a caller may have (over 4 MiB of maps)"));
}

// One user's caller that sends requests as fast as it can has at most a few read and waiting for
// their answers: the others stay unread, and root's request, sent after them, is answered after one
// of them. Every request is answered in the end. A request larger than any of ours closes its
// connection, saying so.
//
// The control queue is held while the requests come in, so that the flood's first request is with
// the service and the next waits for its turn (the user's version request, sent after them, is
// answered) before root's request is sent, and root's request waits for its turn (root's version
// request, sent after it, is answered) before the queue goes on: how soon each request is checked
// is then no matter.
TEST_F(ListenerTest, AFloodOfRequestsWaitsForItsAnswersAndRootGoesFirst) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  constexpr int flood = 40;
  auto applied = [&] {
    std::lock_guard lock(linesMutex);
    return std::count(lines.begin(), lines.end(), "fan 0: fixed 3000 rpm");
  };
  std::promise<void> go;
  controller->queue().post([held = go.get_future().share()] { held.wait(); });
  testing::UnprivilegedChild user(listenerFloodingCaller, {socketPath.string(), std::to_string(flood)});
  ASSERT_EQ(user.step(0), "sent; answered 1000") << "the version waits for nothing";
  auto system = guarded(dial(socketPath));
  ASSERT_TRUE(MessageFrame::write(
      system.get(),
      R"({"id":99,"call":"setPolicyWithFan:policy:reply:","fan":0,"policy":"{\"fixed\":{\"rpm\":2000}}"})"));
  EXPECT_EQ(exchange(system.get(), R"({"id":100,"call":"versionWithReply:"})").id, 100u)
      << "the version waits for nothing";
  EXPECT_EQ(applied(), 0);
  go.set_value();
  auto reply = readReply(system.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(HelperProtocol::decodeReply(*reply).id, 99u);
  EXPECT_EQ(user.step(1), std::to_string(flood) + " answered");
  // One account's policy lines past ten a minute are counted rather than written.
  EXPECT_EQ(applied(), 10);
  {
    // The log keeps the order the requests were served in, however late this thread looks.
    std::lock_guard lock(linesMutex);
    const auto roots = std::find(lines.begin(), lines.end(), "fan 0: fixed 2000 rpm");
    ASSERT_NE(roots, lines.end()) << "root's policy was not applied";
    EXPECT_LE(std::count(lines.begin(), roots, "fan 0: fixed 3000 rpm"), 2) << "root's request waited behind the flood";
  }

  // The daemon closes the connection once it has read enough to know the message is too large,
  // which may be before the whole message is sent: the write then ends with the connection closed
  // (EPIPE, or ECONNRESET when the daemon closed with bytes unread), never with a time-out.
  auto oversized = guarded(dial(socketPath));
  const std::string large = R"({"id":7,"call":"versionWithReply:","pad":")" + std::string(64 << 10, 'x') + R"("})";
  if (!MessageFrame::write(oversized.get(), large)) {
    const int error = errno;
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << std::strerror(error);
  }
  EXPECT_FALSE(readReply(oversized.get())) << "closed";
  EXPECT_TRUE(logged(": message larger than allowed; connection closed"));
}

// Several users flood the daemon with requests, four times what the budget of requests' bytes
// takes here, while the control queue is held so that nothing is answered: three send requests
// of 4 KiB until what users holding many requests may use is full, then a fourth sends small ones
// that fill what is left. What the listener holds stays within the budget, yet root's request and a quiet user's,
// sent once the budget is full and each larger than the small ones, are read (the version
// requests sent after them are answered) and served before the flood's. The user of small
// requests hangs up with its requests unanswered; once the rest are answered and their callers
// go, nothing is held (though the quiet user stays connected) and the freed memory is given back.
TEST_F(ListenerTest, ManyUsersRequestsStayWithinTheBudgetAndRootAndAQuietUserAreServed) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  constexpr std::size_t budget = std::size_t{1} << 20;
  constexpr std::size_t kept = std::size_t{128} << 10;
  constexpr std::size_t floodFills = budget - 2 * kept;  // of which users holding many requests may use
  listen({.bufferedRequests = budget,
          .bufferedPerUser = std::size_t{384} << 10,
          .keptForRoot = kept,
          .keptForFew = kept,
          .giveBackAfter = budget / 4});
  auto buffered = [&] {
    std::promise<Listener::Buffered> seen;
    boost::asio::post(loop, [&] { seen.set_value(listener->buffered()); });
    return seen.get_future().get();
  };
  auto served = [&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? -1 : static_cast<int>(std::count(lines.begin(), at, "fan 0: fixed 3000 rpm"));
  };
  std::promise<void> go;
  controller->queue().post([held = go.get_future().share()] { held.wait(); });

  // 20 connections of each user, four requests read on each: 320 KiB of each user of large
  // requests. Each user's first caller has the test program (a large sanitizer build) read: the
  // waits are generous.
  std::vector<std::unique_ptr<testing::UnprivilegedChild>> flood;
  for (const auto* role : {&requestsOf65531, &requestsOf65532, &requestsOf65533}) {
    flood.push_back(std::make_unique<testing::UnprivilegedChild>(
        *role, std::vector<std::string>{socketPath.string(), "20", "4", "4096", "3000"}));
    ASSERT_EQ(flood.back()->step(0), "sent");
  }
  ASSERT_TRUE(eventually([&] { return buffered().now + 4096 > floodFills; }, std::chrono::minutes(5)))
      << "the large requests never filled the budget: " << buffered().now;
  flood.push_back(std::make_unique<testing::UnprivilegedChild>(
      requestsOf65534, std::vector<std::string>{socketPath.string(), "16", "4", "0", "3000"}));
  ASSERT_EQ(flood.back()->step(0), "sent");
  ASSERT_TRUE(eventually([&] { return buffered().now + 200 > floodFills; }, std::chrono::minutes(5)))
      << "the small requests never filled the budget: " << buffered().now;

  auto system = guarded(dial(socketPath));
  ASSERT_TRUE(MessageFrame::write(system.get(), R"({"id":99,"call":"setPolicyWithFan:policy:reply:","fan":0,)"
                                                R"("policy":"{\"fixed\":{\"rpm\":2000}}","pad":")" +
                                                    std::string(1000, 'x') + R"("})"));
  EXPECT_EQ(exchange(system.get(), R"({"id":100,"call":"versionWithReply:"})").id, 100u)
      << "root's request was not read while the budget was full";
  testing::UnprivilegedChild quiet(requestsOf65530, {socketPath.string(), "1", "1", "1000", "2500"});
  ASSERT_EQ(quiet.step(0), "sent");
  EXPECT_EQ(quiet.step(1), "1 read") << "the quiet user's request was not read while the budget was full";
  EXPECT_LE(buffered().most, budget);

  flood.back().reset();  // hangs up, its requests unanswered
  flood.pop_back();
  go.set_value();
  auto reply = readReply(system.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(HelperProtocol::decodeReply(*reply).id, 99u);
  EXPECT_EQ(quiet.step(2), "1 answered");
  for (const auto& user : flood) EXPECT_EQ(user->step(2), "20 answered");
  {
    const int beforeRoot = served("fan 0: fixed 2000 rpm");
    const int beforeQuiet = served("fan 0: fixed 2500 rpm");
    EXPECT_TRUE(beforeRoot >= 0 && beforeRoot <= 2) << beforeRoot << " of the flood's requests went before root's";
    // At most the one with the service when the queue was held, and one of each flooding user.
    EXPECT_TRUE(beforeQuiet >= 0 && beforeQuiet <= 5) << beforeQuiet << " of the flood's went before the quiet user's";
  }
  const auto most = buffered().most;
  EXPECT_LE(most, budget);
  EXPECT_GT(most + 200, floodFills) << "the budget was never used";

  flood.clear();
  system.reset();
  EXPECT_TRUE(eventually([&] { return buffered().now == 0; })) << buffered().now << " bytes still held";
  EXPECT_TRUE(eventually([&] { return buffered().givenBack >= 1; })) << "the freed memory was never given back";
}

// Callers whose programs' file systems never answer, of two users and then of eight, each hold a
// check's thread in the kernel, where no wait can be interrupted. Such a thread is set aside and
// another takes its place, so root's fresh callers are still admitted; at the checks' limit (the
// listener's clock moved past it) each stalled caller is refused and gives back its place.
TEST_F(ListenerTest, ChecksHeldInTheKernelKeepNobodyWaitingAndAreGivenUpAtTheirLimit) {
  const auto probe = testing::cliProbe(root.path());
  for (const int users : {2, 8}) {
    SCOPED_TRACE(std::to_string(users) + " users");
    StuckPrograms stuck;
    testing::MovedClock moved;
    listen({.checks = {.held = std::chrono::milliseconds(50),
                       .watch = std::chrono::milliseconds(10),
                       .clock = moved.clock(),
                       .steps = stuck.opening()}});
    std::vector<std::unique_ptr<testing::CallerProcess>> stalled;
    for (int user = 0; user < users; ++user) {
      stalled.push_back(std::make_unique<testing::CallerProcess>(
          std::vector<std::string>{probe.string(), socketPath.string(), versionRequest}, 65500 + user));
    }
    ASSERT_TRUE(stuck.holding(users)) << "the stalled callers' checks did not all come to their programs";
    for (int call = 0; call < 3; ++call) {
      EXPECT_TRUE(
          answersFreshCaller(freshProbe("fresh-" + std::to_string(users) + "-" + std::to_string(call))))
          << "root's fresh caller " << call << " was not admitted";
    }

    moved.advance(longestProgramCheck);
    EXPECT_TRUE(eventually([&] {
      return std::all_of(stalled.begin(), stalled.end(), [](const auto& caller) { return caller->ended(); });
    })) << "a stalled caller was not refused at the limit";
    EXPECT_TRUE(logged(" of uid 65500: opening its program took longer than 20 s"));
    EXPECT_EQ(stuck.held(), users);
  }
}

// A check given up at its limit says what it waited on: opening the caller's program or asking its
// attributes (a FUSE server that stalls in open or in getattr), or reading it.
TEST_F(ListenerTest, ACheckGivenUpSaysWhatItWaitedOn) {
  struct Case {
    AdmissionStep step;
    const char* said;
  };
  for (const auto& [step, said] : {Case{AdmissionStep::opening, "opening its program took longer than 20 s"},
                                   Case{AdmissionStep::measuring, "reading its program's attributes took longer than 20 s"},
                                   Case{AdmissionStep::reading, "reading its program took longer than 20 s"}}) {
    SCOPED_TRACE(said);
    StuckPrograms stuck;
    testing::MovedClock moved;
    listen({.checks = {.held = std::chrono::milliseconds(50),
                       .watch = std::chrono::milliseconds(10),
                       .clock = moved.clock(),
                       .steps = stuck.at(step)}});
    const auto program = freshProbe("held-" + std::to_string(static_cast<int>(step)));
    testing::CallerProcess caller({program.string(), socketPath.string(), versionRequest}, 65534);
    ASSERT_TRUE(stuck.holding(1)) << "the check never came to that step";
    moved.advance(longestProgramCheck);
    EXPECT_TRUE(eventually([&] { return caller.ended(); })) << "the caller was not refused at the limit";
    EXPECT_TRUE(logged(" of uid 65534: " + std::string(said)));
  }
}

// A user whose checks were given up while they still wait on its programs is held to a bound: once
// as many wait as it allows, its next caller is refused at once, before anything of its process is
// read, while other users are admitted; once they end, the user is admitted again.
TEST_F(ListenerTest, AUserWithAsManyStuckChecksAsItsBoundIsRefusedAtOnceUntilTheyEnd) {
  const auto probe = testing::cliProbe(root.path());
  const std::vector<std::string> asking{probe.string(), socketPath.string(), versionRequest};
  StuckPrograms stuck;
  testing::MovedClock moved;
  listen({.checks = {.held = std::chrono::milliseconds(50),
                     .stuckPerUser = 2,
                     .watch = std::chrono::milliseconds(10),
                     .clock = moved.clock(),
                     .steps = stuck.opening()}});
  for (int given = 1; given <= 2; ++given) {
    testing::CallerProcess caller(asking, 65534);
    ASSERT_TRUE(stuck.holding(given));
    moved.advance(longestProgramCheck);
    EXPECT_TRUE(eventually([&] { return caller.ended(); })) << "caller " << given << " was not refused";
  }
  testing::CallerProcess refused(asking, 65534);
  EXPECT_TRUE(eventually([&] { return refused.ended(); }));
  EXPECT_EQ(stuck.held(), 2) << "the refused caller's program was opened";
  EXPECT_TRUE(
      logged(" of uid 65534: 2 checks of its user's programs, given up at their limit, still wait on them"));
  EXPECT_TRUE(answersFreshCaller(freshProbe("fresh")));

  stuck.release();
  const auto asUser = [&] {
    std::vector<std::string> command{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.insert(command.end(), asking.begin(), asking.end());
    return ChildProcess::run(command, {.timeout = std::chrono::minutes(1)}).status;
  };
  EXPECT_TRUE(eventually([&] { return asUser() == 0; }))
      << "the user was still refused once its checks ended";
}

// A signed caller whose process goes on as another program (an exec in place, its connection
// inherited) keeps its pid, its start time and, when a file was renamed over its path, the path
// the kernel names for its program. The admission is bound to the file that was checked: the
// unsigned program now at that path is not answered. The same file run again in place is the
// program that was checked, and is answered.
TEST_F(ListenerTest, AnExecInPlaceOfAnotherFileEndsTheAdmission) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const auto signedCopy = root / "signed";
  const auto unsignedCopy = root / "unsigned";
  std::filesystem::copy_file(OSTREL_EXEC_IN_PLACE, signedCopy);
  std::filesystem::copy_file(OSTREL_EXEC_IN_PLACE, unsignedCopy);
  CodeSigning::sign(signedCopy, SigningKey::load(OSTREL_SIGNING_KEY_FILE),
                    std::string(HelperConstants::cliIdentifier));
  struct Case {
    const char* name;
    bool renamedOver;
    int status;  // of the program that runs on: 0 answered, 2 closed unanswered
  };
  for (const auto& [name, renamedOver, status] : {Case{"an unsigned program renamed over its path", true, 2},
                                                  Case{"the same file run again", false, 0}}) {
    SCOPED_TRACE(name);
    const auto caller = root / "caller";
    std::filesystem::copy_file(signedCopy, caller, std::filesystem::copy_options::overwrite_existing);
    testing::ExecInPlace running(caller, socketPath, versionRequest, 65534);
    ASSERT_EQ(HelperProtocol::decodeReply(running.firstAnswer()).text, HelperConstants::version());
    if (renamedOver) {
      const auto replacement = root / "replacement";
      std::filesystem::copy_file(unsignedCopy, replacement,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(replacement, caller);
    }
    EXPECT_EQ(running.goOn(), status);
  }
  EXPECT_TRUE(logged("no longer runs " + (root / "caller").string() + "; connection closed"));
}

// A caller's program is noted when its connection is accepted, before anything it sent is read,
// and it is told to go ahead only then. An unsigned program that connects, writes a request and
// then runs a signed program in its place (same pid, same start time) has its request carried out
// in neither order: written after the go-ahead and the exec before its check (the admission finds
// another program than the one noted), or written before the daemon took the connection and the
// exec before that too (the bytes were waiting when the program was noted). The test waits until
// the signed program runs and has made itself not dumpable, so that its check finds nothing else
// against it.
TEST_F(ListenerTest, ARequestWrittenBeforeAnExecIsNotCarriedOut) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const auto signedCopy = root / "signed";
  const auto unsignedCopy = root / "unsigned";
  std::filesystem::copy_file(OSTREL_EXEC_IN_PLACE, signedCopy);
  std::filesystem::copy_file(OSTREL_EXEC_IN_PLACE, unsignedCopy);
  CodeSigning::sign(signedCopy, SigningKey::load(OSTREL_SIGNING_KEY_FILE),
                    std::string(HelperConstants::cliIdentifier));
  struct Case {
    std::string name;
    std::string mode;
    std::string refusal;  // as logged
  };
  for (const auto& [name, mode, refusal] :
       {Case{"written after the go-ahead, the exec before the check", "--send-then-exec",
             "(" + signedCopy.string() + "): its program changed since it connected"},
        Case{"written and the exec before the connection is taken", "--send-early-then-exec",
             " of uid 65534: it wrote before it was told to go ahead"}}) {
    SCOPED_TRACE(name);
    const bool early = mode == "--send-early-then-exec";
    auto gate = std::make_shared<AdmissionGate>();
    listen({}, gate);
    // Where the connection must not be taken before the exec, the loop waits meanwhile.
    std::promise<void> loopHeld;
    std::promise<void> release;
    if (early) {
      boost::asio::post(loop, [&loopHeld, wait = release.get_future()]() mutable {
        loopHeld.set_value();
        wait.wait_for(std::chrono::minutes(1));
      });
      loopHeld.get_future().wait();
    }
    testing::ExecInPlace caller({unsignedCopy.string(), mode, socketPath.string(), versionRequest, signedCopy.string()},
                                65534);
    if (!early) {
      ASSERT_TRUE(gate->arrived(1)) << "the caller was not accepted";
    }
    ASSERT_TRUE(caller.letGo());
    const auto proc = "/proc/" + std::to_string(caller.pid());
    EXPECT_TRUE(eventually([&] {
      std::error_code error;
      struct stat memory {};
      return std::filesystem::read_symlink(proc + "/exe", error) == signedCopy &&
             ::stat((proc + "/mem").c_str(), &memory) == 0 && memory.st_uid == 0;
    })) << "the caller did not run the signed program, protected";
    if (early) release.set_value();
    gate->allow(1000);
    EXPECT_EQ(caller.status(), 2) << "the request was carried out";
    EXPECT_TRUE(logged(refusal));
  }
}

}  // namespace
}  // namespace ostrel
