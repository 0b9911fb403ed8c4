#include "OstrelHelper/CheckProcess.h"

#include "OstrelHelper/CheckThreads.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Xpc/MessageFrame.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The messages between the daemon and its child, one JSON object in a MessageFrame each. Texts that
// may hold any bytes (paths, refusals naming them) travel as hexadecimal, so each arrives exactly.
//   daemon: {"admit":7,"pid":4242,"uid":1000,"gid":1000}   {"recheck":8,"peer":{...}}   {"release":7}
//   child:  {"ticket":7,"kind":"admitted","peer":{...}}    {"ticket":7,"kind":"refused","refusal":"…"}
//           {"ticket":8,"kind":"passed"}    {"ticket":7,"kind":"checking"}    {"stuck":1000,"count":2}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

std::string unhex(const Json& value) {
  const std::string text = value.is_string() ? value.get<std::string>() : std::string();
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2)
    bytes += static_cast<char>(digit(text[at]) << 4 | digit(text[at + 1]));
  return bytes;
}

Json encodePeer(const PeerIdentity& peer) {
  Json json{{"pid", peer.pid},
            {"uid", peer.uid},
            {"gid", peer.gid},
            {"exe", hex(peer.executable.native())},
            {"start", peer.startTime},
            {"dev", peer.program.device},
            {"ino", peer.program.inode},
            {"size", peer.program.size},
            {"mts", peer.program.modifiedSeconds},
            {"mtn", peer.program.modifiedNanoseconds},
            {"cts", peer.program.changedSeconds},
            {"ctn", peer.program.changedNanoseconds}};
  if (peer.signer) json["signer"] = Json::array({hex(peer.signer->identifier), hex(peer.signer->teamIdentifier)});
  return json;
}

PeerIdentity decodePeer(const Json& json) {
  PeerIdentity peer;
  peer.pid = json.value("pid", pid_t{0});
  peer.uid = json.value("uid", uid_t{0});
  peer.gid = json.value("gid", gid_t{0});
  peer.executable = unhex(json.value("exe", Json()));
  peer.startTime = json.value("start", 0ULL);
  peer.program.device = json.value("dev", dev_t{0});
  peer.program.inode = json.value("ino", ino_t{0});
  peer.program.size = json.value("size", off_t{0});
  peer.program.modifiedSeconds = json.value("mts", std::int64_t{0});
  peer.program.modifiedNanoseconds = json.value("mtn", 0L);
  peer.program.changedSeconds = json.value("cts", std::int64_t{0});
  peer.program.changedNanoseconds = json.value("ctn", 0L);
  if (auto signer = json.find("signer"); signer != json.end() && signer->is_array() && signer->size() == 2)
    peer.signer = SigningInfo{unhex((*signer)[0]), unhex((*signer)[1])};
  return peer;
}

std::optional<Json> parsed(const std::string& message) {
  Json json = Json::parse(message, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return json;
}

bool write(int fd, const Json& json) {
  return MessageFrame::write(fd, json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const char* kindName(CallerChecks::Outcome::Kind kind) {
  switch (kind) {
    case CallerChecks::Outcome::Kind::admitted: return "admitted";
    case CallerChecks::Outcome::Kind::refused: return "refused";
    case CallerChecks::Outcome::Kind::passed: return "passed";
    case CallerChecks::Outcome::Kind::checking: return "checking";
  }
  return "refused";
}

std::optional<CallerChecks::Outcome::Kind> kindNamed(const std::string& name) {
  using Kind = CallerChecks::Outcome::Kind;
  for (Kind kind : {Kind::admitted, Kind::refused, Kind::passed, Kind::checking})
    if (name == kindName(kind)) return kind;
  return std::nullopt;
}

constexpr auto restartPause = std::chrono::seconds(1);

// A child process, reaped by a thread of its own as soon as it ends, however long it lingers in
// the kernel first (so none is left a zombie), and signalled only while it is not reaped (so that
// its number, once free for another process, is never signalled). Made right after the fork.
class ReapedChild {
 public:
  // The thread waits for the child to end without reaping it, marks it reaped under the lock and
  // only then reaps it: kill() holding the lock never meets a number already given back.
  static std::shared_ptr<ReapedChild> watch(pid_t pid) {
    auto child = std::make_shared<ReapedChild>(pid);
    try {
      std::thread([child] { child->reap(); }).detach();
    } catch (const std::system_error&) {
      // No thread to wait for it: it has only just started, so it ends at once when killed.
      child->kill();
      child->reap();
    }
    return child;
  }

  explicit ReapedChild(pid_t pid) : pid_(pid) {}

  void kill() {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

 private:
  void reap() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    reaped_ = true;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  const pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;
};

}  // namespace

// The daemon's side: the child's socket, a thread that writes to it (the loop never waits on the
// child) and one that reads what the child tells. The socket is held by each of them while it uses
// it and closed when the last lets it go: the reader, which sees the child end, drops only its own
// hold, so the writer never writes to a number that meanwhile names another caller's connection.
struct CheckProcess::State {
  std::filesystem::path program;
  Told told;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::shared_ptr<FileDescriptor> socket;  // to the child now running, if any
  std::shared_ptr<ReapedChild> child;       // the child now running, if any
  std::optional<Clock::time_point> started;
  std::deque<std::string> outgoing;
  std::map<Ticket, uid_t> pending;  // asked and not ended, and whose user
  std::map<uid_t, std::size_t> stuck;
  Ticket lastTicket = 0;
  std::thread reader;
  std::thread writer;

  // Starts the child with its end of a new socket pair as descriptor 3; false when it could not.
  // Called with the lock held, on the writer's thread.
  bool start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    // Made before the fork: the child of a process with threads makes only system calls.
    std::string path = program.string();
    std::string argument = checksArgument;
    char* const argv[] = {path.data(), argument.data(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // It ends with the daemon; its one descriptor besides the standard ones is its socket.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent ||
          ::dup2(theirs.get(), 3) != 3 || ::close_range(4, ~0U, 0) != 0)
        ::_exit(126);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    child = ReapedChild::watch(pid);
    socket = std::make_shared<FileDescriptor>(std::move(ours));
    started = Clock::now();
    reader = std::thread([this, held = socket] { read(held); });
    return true;
  }

  // Writes what is asked, starting the child when none runs.
  void write() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !outgoing.empty(); });
      if (stopping) return;
      if (!socket) {
        if (started && Clock::now() - *started < restartPause) {
          wake.wait_for(lock, restartPause - (Clock::now() - *started), [&] { return stopping; });
          continue;
        }
        if (reader.joinable()) {
          // The last child's reader has seen it end; it may still be telling what it left.
          std::thread ended = std::move(reader);
          lock.unlock();
          ended.join();
          lock.lock();
          continue;
        }
        if (!start()) {
          started = Clock::now();
          failAll(lock);
          continue;
        }
      }
      std::string message = std::move(outgoing.front());
      outgoing.pop_front();
      const std::shared_ptr<FileDescriptor> held = socket;
      lock.unlock();
      const bool written = MessageFrame::write(held->get(), message);
      lock.lock();
      if (!written && socket == held) ::shutdown(held->get(), SHUT_RDWR);  // the reader finds it gone
    }
  }

  // Reads what the child tells until its socket ends, then refuses what it left unanswered.
  void read(std::shared_ptr<FileDescriptor> held) {
    const int fd = held->get();
    while (auto message = MessageFrame::read(fd)) {
      auto json = parsed(*message);
      if (!json) break;
      if (json->contains("stuck")) {
        std::lock_guard lock(mutex);
        const auto user = json->value("stuck", uid_t{0});
        const auto count = json->value("count", std::size_t{0});
        if (count == 0) stuck.erase(user);
        else stuck[user] = count;
        continue;
      }
      auto kind = kindNamed(json->value("kind", std::string()));
      if (!kind) break;
      Outcome outcome{.ticket = json->value("ticket", Ticket{0}), .kind = *kind};
      if (auto peer = json->find("peer"); peer != json->end() && peer->is_object()) outcome.peer = decodePeer(*peer);
      outcome.refusal = unhex(json->value("refusal", Json()));
      {
        std::lock_guard lock(mutex);
        if (stopping || !pending.contains(outcome.ticket)) continue;
        if (outcome.kind != Outcome::Kind::checking) pending.erase(outcome.ticket);
      }
      told(std::move(outcome));
    }
    std::unique_lock lock(mutex);
    if (socket == held) {
      socket.reset();
      child.reset();
    }
    held.reset();
    if (!stopping) failAll(lock);
  }

  // Refuses every check asked and not ended: the child that had them is gone.
  void failAll(std::unique_lock<std::mutex>& lock) {
    std::map<Ticket, uid_t> lost;
    lost.swap(pending);
    outgoing.clear();
    lock.unlock();
    for (const auto& [ticket, user] : lost)
      told({.ticket = ticket, .kind = Outcome::Kind::refused, .refusal = "the daemon's checks stopped"});
    lock.lock();
  }

  Ticket ask(uid_t user, Json json, const char* what) {
    std::lock_guard lock(mutex);
    const Ticket ticket = ++lastTicket;
    json[what] = ticket;
    pending.emplace(ticket, user);
    outgoing.push_back(json.dump(-1, ' ', false, Json::error_handler_t::replace));
    wake.notify_all();
    return ticket;
  }
};

CheckProcess::CheckProcess(std::filesystem::path program, Told told) : state_(std::make_shared<State>()) {
  state_->program = std::move(program);
  state_->told = std::move(told);
  {
    std::lock_guard lock(state_->mutex);
    state_->start();
  }
  state_->writer = std::thread([state = state_.get()] { state->write(); });
}

CheckProcess::~CheckProcess() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
    if (state.socket) ::shutdown(state.socket->get(), SHUT_RDWR);
    if (state.child) state.child->kill();
  }
  state.wake.notify_all();
  state.writer.join();
  if (state.reader.joinable()) state.reader.join();
  // Reaped by its own thread when it ends; one held in the kernel ends with its file system.
}

CallerChecks::Ticket CheckProcess::admit(const LocalSocket::Credentials& caller) {
  return state_->ask(caller.uid, Json{{"pid", caller.pid}, {"uid", caller.uid}, {"gid", caller.gid}}, "admit");
}

CallerChecks::Ticket CheckProcess::recheck(const PeerIdentity& peer) {
  return state_->ask(peer.uid, Json{{"peer", encodePeer(peer)}}, "recheck");
}

void CheckProcess::release(Ticket ticket) {
  std::lock_guard lock(state_->mutex);
  if (state_->pending.erase(ticket) == 0) return;
  state_->outgoing.push_back(Json{{"release", ticket}}.dump());
  state_->wake.notify_all();
}

std::size_t CheckProcess::stuck(uid_t user) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->stuck.find(user);
  return found == state_->stuck.end() ? 0 : found->second;
}

void CheckProcess::serve(int fd) {
  std::mutex mutex;  // the tickets' names both ways, and the socket's writes
  std::map<Ticket, Ticket> outerOf;  // the daemon's ticket of each check here
  std::map<Ticket, std::pair<Ticket, uid_t>> innerOf;  // by the daemon's ticket: ours, and its user
  std::map<uid_t, std::size_t> stuckTold;
  std::unique_ptr<CheckThreads> checks;

  // Says a user's count of stuck checks when it changed. With the lock held.
  auto tellStuck = [&](uid_t user) {
    const std::size_t count = checks->stuck(user);
    auto told = stuckTold.find(user);
    if ((told == stuckTold.end() ? 0 : told->second) == count) return;
    if (count == 0) stuckTold.erase(user);
    else stuckTold[user] = count;
    write(fd, Json{{"stuck", user}, {"count", count}});
  };

  checks = std::make_unique<CheckThreads>(
      CheckThreads::Limits{}, [] { return HelperConstants::clientRequirement(); },
      [&](Outcome outcome) {
        std::lock_guard lock(mutex);
        auto outer = outerOf.find(outcome.ticket);
        if (outer == outerOf.end()) return;
        const Ticket ticket = outer->second;
        const uid_t user = innerOf.at(ticket).second;
        if (outcome.kind != Outcome::Kind::checking) {
          outerOf.erase(outer);
          innerOf.erase(ticket);
        }
        Json json{{"ticket", ticket}, {"kind", kindName(outcome.kind)}};
        if (outcome.peer) json["peer"] = encodePeer(*outcome.peer);
        if (!outcome.refusal.empty()) json["refusal"] = hex(outcome.refusal);
        write(fd, json);
        if (outcome.kind == Outcome::Kind::refused) tellStuck(user);
      });

  // The stuck checks end when their file system answers, if ever: said as they do.
  std::thread watching([&] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      std::lock_guard lock(mutex);
      std::vector<uid_t> users;
      for (const auto& [user, count] : stuckTold) users.push_back(user);
      for (uid_t user : users) tellStuck(user);
    }
  });
  watching.detach();

  while (auto message = MessageFrame::read(fd)) {
    auto json = parsed(*message);
    if (!json) break;
    std::lock_guard lock(mutex);
    if (auto admit = json->find("admit"); admit != json->end()) {
      LocalSocket::Credentials caller{json->value("pid", pid_t{0}), json->value("uid", uid_t{0}),
                                      json->value("gid", gid_t{0})};
      const Ticket inner = checks->admit(caller);
      outerOf[inner] = admit->get<Ticket>();
      innerOf[admit->get<Ticket>()] = {inner, caller.uid};
    } else if (auto recheck = json->find("recheck"); recheck != json->end()) {
      const PeerIdentity peer = decodePeer(json->value("peer", Json::object()));
      const Ticket inner = checks->recheck(peer);
      outerOf[inner] = recheck->get<Ticket>();
      innerOf[recheck->get<Ticket>()] = {inner, peer.uid};
    } else if (auto released = json->find("release"); released != json->end()) {
      auto found = innerOf.find(released->get<Ticket>());
      if (found == innerOf.end()) continue;
      checks->release(found->second.first);
      outerOf.erase(found->second.first);
      innerOf.erase(found);
    }
  }
  // The daemon is gone: so is this process, whatever its checks wait on.
  ::_exit(0);
}

}  // namespace ostrel
