// A caller that runs on as whatever program is at its own path, in the same process and with its
// connection kept, as a hostile user's signed caller does to hand its admission to a program of the
// user's choosing:
//
//   ostrel-exec-in-place <socket> <json>                 connects, sends <json> in the helper
//                                                         link's framing and prints the answer;
//                                                         then waits for a line on standard input
//                                                         and runs its own path (argv[0]) again:
//   ostrel-exec-in-place --connected <fd> <json>          sends <json> on the inherited descriptor
//                                                         <fd> and prints the answer
//
//   ostrel-exec-in-place --send-then-exec <socket> <json> <program>
//                                                         connects and sends <json> without waiting
//                                                         for its answer, then waits for a line on
//                                                         standard input and runs <program> with:
//   ostrel-exec-in-place --answer <fd>                    prints the answer read on the inherited
//                                                         descriptor <fd>
//
// Exit status 0 with an answer printed; 2 when the connection was closed unanswered; 1 when any
// other step fails. It carries the protection of every caller (not dumpable from its start).
#include "Support/RawFrames.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Connects to the socket at `path`; -1 when it cannot. Not closed on exec: the program that runs
// next speaks on it.
int connectTo(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (connection < 0 ||
      ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return -1;
  return connection;
}

// Prints the answer on `connection`: 0, or 2 when the connection ended unanswered.
int answer(int connection) {
  const auto reply = ostrel::testing::receiveAnswer(connection);
  if (!reply) return 2;
  std::printf("%s\n", reply->c_str());
  std::fflush(stdout);
  return 0;
}

// Sends the request and prints the answer: 0, or 2 when the connection ended unanswered.
int ask(int connection, const char* request) {
  if (!ostrel::testing::sendFrame(connection, request)) return 2;
  return answer(connection);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--connected") == 0) return ask(std::atoi(argv[2]), argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--answer") == 0) return answer(std::atoi(argv[2]));
  if (argc == 5 && std::strcmp(argv[1], "--send-then-exec") == 0) {
    const int connection = connectTo(argv[2]);
    if (connection < 0 || !ostrel::testing::sendFrame(connection, argv[3])) return 1;
    char line = 0;
    if (::read(STDIN_FILENO, &line, 1) != 1) return 1;
    const std::string descriptor = std::to_string(connection);
    char answerWord[] = "--answer";
    char* const next[] = {argv[4], answerWord, const_cast<char*>(descriptor.c_str()), nullptr};
    ::execv(argv[4], next);
    return 1;
  }
  if (argc != 3) return 64;
  const int connection = connectTo(argv[1]);
  if (connection < 0) return 1;
  if (const int asked = ask(connection, argv[2]); asked != 0) return asked;
  char line = 0;
  if (::read(STDIN_FILENO, &line, 1) != 1) return 1;
  const std::string descriptor = std::to_string(connection);
  char connected[] = "--connected";
  char* const next[] = {argv[0], connected, const_cast<char*>(descriptor.c_str()), argv[2], nullptr};
  ::execv(argv[0], next);
  return 1;
}
