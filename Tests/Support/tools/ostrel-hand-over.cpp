// A caller that leaves its connection to another process, as a hostile user's caller does so that
// its program may be written while the daemon still checks it:
//
//   ostrel-hand-over <socket> <json>
//
// Connects to <socket>, sends <json> in the helper link's framing, hands the connection to the
// process at the other end of descriptor 3 (SCM_RIGHTS), then waits for that process to write a
// byte or close descriptor 3 and exits with 0. Exit status 1 when any step fails.
#include "Support/PassedDescriptor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0 || ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return 1;
  const auto length = static_cast<std::uint32_t>(std::strlen(argv[2]));
  const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8), static_cast<char>(length)};
  if (!sendAll(connection, header, sizeof header) || !sendAll(connection, argv[2], length)) return 1;

  if (!ostrel::testing::sendDescriptor(3, connection)) return 1;
  char byte = 0;
  return ::read(3, &byte, 1) >= 0 ? 0 : 1;
}
