// Asks the daemon for its version as the application does, through HelperClient with the
// client's own deadline (3 s, connecting included):
//
//   ostrel-helper-call <socket>
//
// Exit status 0 with the version on standard output once the daemon answered; 1 with the client's
// error (such as "no answer within 3 s") on standard error. The build signs it as the command-line
// tool, so the daemon admits it.
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Helper/HelperClient.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ostrel-helper-call <socket>\n";
    return 64;
  }
  try {
    ostrel::HelperClient client({.socketPath = argv[1]});
    std::cout << client.version() << "\n";
    return 0;
  } catch (const ostrel::FanControlError& error) {
    std::cerr << error.payload() << "\n";
    return 1;
  }
}
