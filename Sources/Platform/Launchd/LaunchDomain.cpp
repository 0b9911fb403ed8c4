#include "Platform/Launchd/LaunchDomain.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/Files/RootOwned.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/Text/JsonText.h"
#include "Platform/Xpc/PeerIdentity.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

namespace ostrel {
namespace {

constexpr int notFoundStatus = 113;
constexpr int alreadyLoadedStatus = 37;
constexpr auto exitTimeout = std::chrono::seconds(20);

std::filesystem::path statePath(const LaunchDomain& domain, const std::string& label) {
  return domain.folder / (label + ".json");
}

void checkLabel(const LaunchDomain& domain, const std::string& label) {
  if (label.empty() || label.find('/') != std::string::npos || label == "." || label == "..") {
    throw LaunchdError(notFoundStatus,
                       "Could not find service \"" + label + "\" in domain for " + domain.name);
  }
}

// Why root may not use what `path` names (RootOwned); absent when it may, and always for a
// supervisor that is not root, whose jobs run as its own account.
std::optional<std::string> notRoots(const std::filesystem::path& path, bool missingAllowed = false) {
  if (::geteuid() != 0) return std::nullopt;
  return RootOwned::refusal(path, missingAllowed);
}

// Whether the program's exit calls for another start under the job's KeepAlive.
bool restarts(const LaunchJob& job, int exitStatus) {
  if (!job.keepAlive) return false;
  return !job.successfulExit || (exitStatus == 0) == *job.successfulExit;
}

// True while pid names the process that started at startTime and has not exited.
bool running(pid_t pid, unsigned long long startTime) {
  const auto stat = ProcessStat::read(pid);
  return stat && stat->startTime == startTime && stat->running();
}

nlohmann::json toJson(const JobState& state) {
  nlohmann::json json{{"label", state.label},
                      {"jobFile", state.jobFile},
                      {"program", state.program},
                      {"supervisor", state.supervisor},
                      {"supervisorStart", state.supervisorStart},
                      {"runs", state.runs}};
  if (state.pid) json["pid"] = *state.pid;
  if (state.pid) json["programStart"] = state.programStart;
  if (state.lastExitStatus) json["lastExitStatus"] = *state.lastExitStatus;
  if (state.outputProblem) json["outputProblem"] = *state.outputProblem;
  if (state.refused) json["refused"] = *state.refused;
  return json;
}

std::optional<JobState> readState(const LaunchDomain& domain, const std::string& label) {
  // A record names the processes bootout signals: as root, only records in a folder only root can
  // change are believed.
  if (notRoots(domain.folder)) return std::nullopt;
  std::ifstream stream(statePath(domain, label));
  if (!stream) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  auto json = JsonText::parse(text);
  if (!json.is_object()) return std::nullopt;
  try {
    JobState state;
    state.label = json.at("label").get<std::string>();
    state.jobFile = json.at("jobFile").get<std::string>();
    state.program = json.at("program").get<std::string>();
    state.supervisor = json.at("supervisor").get<pid_t>();
    state.supervisorStart = json.at("supervisorStart").get<unsigned long long>();
    state.runs = json.at("runs").get<int>();
    if (json.contains("pid")) state.pid = json["pid"].get<pid_t>();
    state.programStart = json.value("programStart", 0ull);
    if (json.contains("lastExitStatus")) state.lastExitStatus = json["lastExitStatus"].get<int>();
    if (json.contains("outputProblem")) state.outputProblem = json["outputProblem"].get<std::string>();
    if (json.contains("refused")) state.refused = json["refused"].get<std::string>();
    return state;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Written aside and renamed into place, so a reader never sees half a record.
void writeState(const LaunchDomain& domain, const JobState& state) {
  try {
    AtomicFile::write(statePath(domain, state.label), toJson(state).dump(), 0644);
  } catch (const std::system_error&) {
    // Skipped, as before: the job runs on, and its next change writes the record again.
  }
}

int devNull() {
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// One of the job's output files, appended to and created readable by its owner only (0600), with
// its missing folders (0755, as the system's own /var/log would exist). A link in its place is
// not followed, and as root its folders must be root's (RootOwned), since a job's output may name
// other accounts' programs. /dev/null when there is none or it cannot be opened; then `problems`
// says why.
int openOutput(const std::optional<std::string>& path, const char* stream, std::string& problems) {
  if (!path) return devNull();
  const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
  std::optional<std::string> refused = notRoots(folder, true);
  int fd = -1;
  if (!refused) {
    try {
      NewFolders::make(folder, 0755);
    } catch (const std::system_error&) {
      // Said by the open below.
    }
    // Without waiting: a FIFO planted at the name would hold the open until someone read it.
    fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                0600);
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
      return fd;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    // ENXIO: a FIFO nobody reads.
    if (fd >= 0 || error == ENXIO) refused = "it is not a regular file";
    errno = error;
  }
  if (!problems.empty()) problems += "; ";
  problems += "cannot open " + *path + ": " + refused.value_or(std::strerror(errno)) + "; standard " + stream +
              " goes to /dev/null";
  return devNull();
}

struct Outputs {
  FileDescriptor error;
  FileDescriptor out;
  std::string problems;
};

Outputs openOutputs(const LaunchJob& job) {
  Outputs outputs;
  outputs.error.reset(openOutput(job.standardErrorPath, "error", outputs.problems));
  outputs.out.reset(openOutput(job.standardOutPath, "output", outputs.problems));
  return outputs;
}

// Runs in the supervisor: starts the program with default signal handling and the job's files.
pid_t startProgram(const LaunchJob& job, const Outputs& outputs) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // An ignored signal stays ignored across exec: the supervisor's SIGPIPE, or whatever
  // launchctl's caller ignored, would otherwise reach the program.
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(outputs.out.get(), 1);
  ::dup2(outputs.error.get(), 2);
  ::setsid();
  std::vector<char*> args;
  for (const auto& arg : job.programArguments) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  std::string message =
      "launchd: cannot run " + job.programArguments.front() + ": " + std::strerror(errno) + "\n";
  [[maybe_unused]] auto written = ::write(2, message.data(), message.size());
  ::_exit(127);
}

[[noreturn]] void supervise(const LaunchDomain& domain, const LaunchJob& job,
                            const std::filesystem::path& jobFile, int ready) {
  using Clock = std::chrono::steady_clock;
  JobState state;
  state.label = job.label;
  state.jobFile = jobFile.string();
  state.program = job.programArguments.front();
  state.supervisor = ::getpid();
  state.supervisorStart = processStartTime(::getpid()).value_or(0);
  auto throttle = std::chrono::seconds(job.throttleInterval);
  std::optional<Clock::time_point> lastStart;
  std::optional<Clock::time_point> restartAt;

  auto start = [&] {
    Outputs outputs = openOutputs(job);
    if (outputs.problems.empty()) {
      state.outputProblem.reset();
    } else {
      state.outputProblem = outputs.problems;
    }
    lastStart = Clock::now();
    restartAt.reset();
    // Checked before every start: only root could have changed it since the last one, but root
    // runs nothing that another account could have put there.
    if ((state.refused = notRoots(job.programArguments.front()))) {
      const std::string line = "launchd: will not run " + job.programArguments.front() + ": " + *state.refused + "\n";
      [[maybe_unused]] auto said = ::write(outputs.error.get(), line.data(), line.size());
      writeState(domain, state);
      return;
    }
    pid_t pid = startProgram(job, outputs);
    if (pid > 0) {
      state.pid = pid;
      // A zombie until reaped, so its pid cannot name another process yet.
      state.programStart = processStartTime(pid).value_or(0);
      state.runs += 1;
    }
    writeState(domain, state);
  };
  auto reap = [&] {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(-1, &status, WNOHANG)) > 0) {
      if (state.pid && done == *state.pid) {
        state.pid.reset();
        state.lastExitStatus = ChildProcess::exitStatus(status);
        writeState(domain, state);
        return true;
      }
    }
    return false;
  };

  // Started (or its files tried) before the caller is released, so what went wrong with them
  // reaches launchctl's caller rather than only the record.
  if (job.runAtLoad || job.keepAlive) {
    start();
  } else {
    Outputs outputs = openOutputs(job);
    if (!outputs.problems.empty()) state.outputProblem = outputs.problems;
    writeState(domain, state);
  }
  std::string handshake(1, '\1');
  handshake += state.outputProblem.value_or("");
  [[maybe_unused]] auto written = ::write(ready, handshake.data(), handshake.size());
  ::close(ready);

  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
  while (true) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (restartAt) {
      auto left = std::max(Clock::duration::zero(), *restartAt - Clock::now());
      auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
      timeout = &wait;
    }
    int signal = ::sigtimedwait(&signals, nullptr, timeout);
    if (signal < 0) {
      if (errno == EAGAIN && restartAt && Clock::now() >= *restartAt) start();
      continue;
    }
    if (signal == SIGCHLD) {
      if (reap() && restarts(job, state.lastExitStatus.value_or(0)))
        restartAt = std::max(Clock::now(), *lastStart + throttle);
      continue;
    }
    // Boot-out: stop the program, then go.
    if (state.pid) {
      ::kill(*state.pid, SIGTERM);
      auto deadline = Clock::now() + exitTimeout;
      while (state.pid && Clock::now() < deadline) {
        timespec step{0, 20'000'000};
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        ::sigtimedwait(&child, nullptr, &step);
        reap();
      }
      if (state.pid) {
        ::kill(*state.pid, SIGKILL);
        int status = 0;
        ::waitpid(*state.pid, &status, 0);
      }
    }
    ::unlink(statePath(domain, job.label).c_str());
    ::_exit(0);
  }
}

}  // namespace

std::optional<JobState> LaunchDomain::state(const std::string& label) const {
  checkLabel(*this, label);
  auto current = readState(*this, label);
  if (!current) return std::nullopt;
  if (running(current->supervisor, current->supervisorStart)) return current;
  // The supervisor is gone (killed, say) but its program may run on: the job is still loaded.
  if (current->pid && current->programStart != 0 && running(*current->pid, current->programStart)) {
    current->supervised = false;
    return current;
  }
  ::unlink(statePath(*this, label).c_str());
  return std::nullopt;
}

std::vector<JobState> LaunchDomain::jobs() const {
  std::vector<JobState> loaded;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (!name.ends_with(".json")) continue;
    const auto label = name.substr(0, name.size() - 5);
    if (label.empty() || label == "." || label == "..") continue;
    if (auto current = state(label)) loaded.push_back(std::move(*current));
  }
  std::sort(loaded.begin(), loaded.end(),
            [](const JobState& a, const JobState& b) { return a.label < b.label; });
  return loaded;
}

std::string LaunchDomain::bootstrap(const std::filesystem::path& jobFile) const {
  auto absoluteJob = std::filesystem::absolute(jobFile);
  // As root, what the job names is run as root: the job file and its program must be root's.
  if (auto refused = notRoots(absoluteJob)) throw LaunchdError(5, "Bootstrap failed: 5: " + *refused);
  LaunchJob job = LaunchJob::load(jobFile);
  if (auto refused = notRoots(job.programArguments.front()))
    throw LaunchdError(5, "Bootstrap failed: 5: " + *refused);
  try {
    NewFolders::make(folder, 0755);
  } catch (const std::system_error& error) {
    throw LaunchdError(5, error.what());
  }
  if (auto refused = notRoots(folder)) throw LaunchdError(5, "Bootstrap failed: 5: " + *refused);
  if (state(job.label)) {
    throw LaunchdError(alreadyLoadedStatus,
                       "Bootstrap failed: 37: service " + job.label + " is already loaded");
  }

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw LaunchdError(5, "cannot create a pipe");
  FileDescriptor readEnd(pipeFds[0]);
  FileDescriptor writeEnd(pipeFds[1]);

  pid_t first = ::fork();
  if (first < 0) throw LaunchdError(5, "cannot fork");
  if (first == 0) {
    // Detach from the caller completely: new session, second fork, no inherited descriptors but
    // the handshake pipe, so whoever waits for launchctl's output is not held up by the job.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    int devNull = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(devNull, fd);
    int ready = writeEnd.release();
    ::fcntl(ready, F_SETFD, FD_CLOEXEC);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != ready) ::close(fd);
    }
    ::umask(022);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    supervise(*this, job, absoluteJob, ready);
  }
  writeEnd.reset();
  int status = 0;
  ::waitpid(first, &status, 0);
  std::string handshake;
  char buffer[512];
  for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    handshake.append(buffer, static_cast<size_t>(got));
  }
  if (handshake.empty() || handshake.front() != '\1')
    throw LaunchdError(5, "Bootstrap failed: 5: the job's supervisor did not start");
  return handshake.substr(1);
}

namespace {

// Waits until the process is gone; false when it is still there at the deadline.
bool awaitExit(pid_t pid, unsigned long long startTime, std::chrono::steady_clock::time_point deadline) {
  while (running(pid, startTime)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Signals the program only while its pid still names it.
void signalProgram(const JobState& job, int signal) {
  if (job.pid && job.programStart != 0 && running(*job.pid, job.programStart)) ::kill(*job.pid, signal);
}

}  // namespace

void LaunchDomain::bootout(const std::string& label) const {
  auto current = state(label);
  if (!current) throw LaunchdError(notLoadedStatus, notLoadedText);
  auto now = std::chrono::steady_clock::now();
  if (!current->supervised) {
    // Nobody supervises the program any more: it is stopped here, as its supervisor would.
    signalProgram(*current, SIGTERM);
    if (!awaitExit(*current->pid, current->programStart, now + exitTimeout)) {
      signalProgram(*current, SIGKILL);
      awaitExit(*current->pid, current->programStart, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }
    ::unlink(statePath(*this, label).c_str());
    return;
  }
  ::kill(current->supervisor, SIGTERM);
  // The supervisor gives the program 20 s to exit before it kills it.
  if (!awaitExit(current->supervisor, current->supervisorStart, now + exitTimeout + std::chrono::seconds(5))) {
    signalProgram(*current, SIGKILL);
    ::kill(current->supervisor, SIGKILL);
    ::unlink(statePath(*this, label).c_str());
  }
}

std::string LaunchDomain::print(const std::string& label) const {
  auto current = state(label);
  if (!current)
    throw LaunchdError(notFoundStatus, "Could not find service \"" + label + "\" in domain for " + name);
  std::ostringstream text;
  text << name << "/" << label << " = {\n";
  text << "\tpath = " << current->jobFile << "\n";
  text << "\tstate = " << (current->pid ? "running" : "not running") << "\n";
  if (!current->supervised) text << "\tsupervisor = gone\n";
  text << "\tprogram = " << current->program << "\n";
  if (current->pid) text << "\tpid = " << *current->pid << "\n";
  text << "\truns = " << current->runs << "\n";
  if (current->lastExitStatus) text << "\tlast exit code = " << *current->lastExitStatus << "\n";
  if (current->outputProblem) text << "\toutput = " << *current->outputProblem << "\n";
  if (current->refused) text << "\trefused = " << *current->refused << "\n";
  text << "}\n";
  return text.str();
}

std::string LaunchDomain::printDomain() const {
  std::ostringstream text;
  text << name << " = {\n";
  text << "\tservices = {\n";
  for (const JobState& job : jobs()) {
    text << "\t\t" << (job.pid ? std::to_string(*job.pid) : "-") << "\t"
         << (job.lastExitStatus ? std::to_string(*job.lastExitStatus) : "0") << "\t" << job.label << "\n";
  }
  text << "\t}\n";
  text << "}\n";
  return text.str();
}

}  // namespace ostrel
