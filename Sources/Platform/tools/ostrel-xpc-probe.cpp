// Sends one message over a local socket in the helper link's framing and prints the answer:
//
//   ostrel-xpc-probe [--dumpable] <socket> '<json>'
//
// Exit status 0 with the reply on standard output; 2 when the listener closed the connection
// without answering (a refused caller: the daemon's reason, when it told one, on standard error);
// 1 when nobody listens. What the daemon says of the connection itself (its notices, id 0) is no
// reply: the go-ahead it waits for before it writes, and "checking", are passed over. Like every caller of the daemon it
// is not dumpable from its start; --dumpable makes it dumpable again before it connects, as a
// caller built without that protection would be.
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include <sys/prctl.h>

#include <cstring>
#include <string_view>
#include <iostream>
#include <system_error>

int main(int argc, char** argv) {
  using namespace ostrel;
  int first = 1;
  if (argc == 4 && std::strcmp(argv[1], "--dumpable") == 0) {
    if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) return 1;
    first = 2;
  }
  if (argc - first != 2) {
    std::cerr << "usage: ostrel-xpc-probe [--dumpable] <socket> <json>\n";
    return 64;
  }
  try {
    auto socket = LocalSocket::connect(argv[first]);
    // The daemon's notices, as it writes them (its keys in order). The message is written once the
    // daemon says go ahead, as every caller of ours does.
    constexpr std::string_view goAhead = R"({"goAhead":true,"id":0})";
    constexpr std::string_view checking = R"({"checking":true,"id":0})";
    constexpr std::string_view refused = R"({"id":0,"refused":)";
    bool written = false;
    for (auto reply = MessageFrame::read(socket.get()); reply; reply = MessageFrame::read(socket.get())) {
      if (*reply == goAhead && !written) {
        if (!MessageFrame::write(socket.get(), argv[first + 1])) return 2;
        written = true;
        continue;
      }
      if (*reply == checking) continue;
      if (reply->starts_with(refused)) {
        std::cerr << "ostrel-xpc-probe: " << *reply << "\n";
        return 2;
      }
      std::cout << *reply << "\n";
      return 0;
    }
    return 2;
  } catch (const std::system_error& error) {
    std::cerr << "ostrel-xpc-probe: " << error.what() << "\n";
    return 1;
  }
}
