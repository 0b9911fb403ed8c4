#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ostrel::testing {

// What a forked child reported: whether it ended by itself, the status it ended with, and the
// text it wrote.
struct ChildText {
  bool exited = false;
  int status = -1;
  std::string text;
};

// What `body` returns in a child process: the status to end with and the text to hand back.
struct ChildOutcome {
  int status = 0;
  std::string text;
};

// Runs `body` in a forked child (which only does what the test asks of it and ends there) and
// returns what it reported; a child whose text could not be written whole ends with 3. The pipe
// is closed on exec, so a program the child starts does not hold the test's read open.
inline ChildText inChild(const std::function<ChildOutcome()>& body) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const ChildOutcome outcome = body();
    const ssize_t written = ::write(pipeEnds[1], outcome.text.data(), outcome.text.size());
    _exit(written == static_cast<ssize_t>(outcome.text.size()) ? outcome.status : 3);
  }
  ::close(pipeEnds[1]);
  ChildText report;
  char buffer[4096];
  for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    report.text.append(buffer, static_cast<size_t>(count));
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return report;
  report.exited = true;
  report.status = WEXITSTATUS(status);
  return report;
}

}  // namespace ostrel::testing
