// A caller that leaves its connection to another process, as a hostile user's caller does so that
// its program may be written while the daemon still checks it:
//
//   ostrel-hand-over <socket> <json>
//
// Connects to <socket>, waits for the daemon's go-ahead, sends <json> in the helper link's framing, hands the connection to the
// process at the other end of descriptor 3 (SCM_RIGHTS), then waits for that process to write a
// byte or close descriptor 3 and exits with 0. Exit status 1 when any step fails.
#include "Support/PassedDescriptor.h"
#include "Support/RawFrames.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0 || ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return 1;
  // Written once the daemon says go ahead, as our callers do (a refusal instead ends the connection).
  ostrel::testing::awaitGoAhead(connection);
  if (!ostrel::testing::sendFrame(connection, argv[2])) return 1;

  if (!ostrel::testing::sendDescriptor(3, connection)) return 1;
  char byte = 0;
  return ::read(3, &byte, 1) >= 0 ? 0 : 1;
}
