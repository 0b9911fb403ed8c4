// Sends one message over a local socket in the helper link's framing and prints the answer:
//
//   ostrel-xpc-probe <socket> '<json>'
//
// Exit status 0 with the reply on standard output; 2 when the listener closed the connection
// without answering (a refused caller); 1 when nobody listens.
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include <iostream>
#include <system_error>

int main(int argc, char** argv) {
  using namespace ostrel;
  if (argc != 3) {
    std::cerr << "usage: ostrel-xpc-probe <socket> <json>\n";
    return 64;
  }
  try {
    auto socket = LocalSocket::connect(argv[1]);
    if (!MessageFrame::write(socket.get(), argv[2])) return 2;
    auto reply = MessageFrame::read(socket.get());
    if (!reply) return 2;
    std::cout << *reply << "\n";
    return 0;
  } catch (const std::system_error& error) {
    std::cerr << "ostrel-xpc-probe: " << error.what() << "\n";
    return 1;
  }
}
