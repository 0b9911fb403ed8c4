// Asks the daemon for its version as the application does, through HelperClient with the
// client's own deadline (3 s, connecting included):
//
//   ostrel-helper-call <socket> [<calls>]
//
// Makes <calls> calls (1 when not given) one after the other, each on a connection of its own (a
// fresh client), and prints one line per call: the version once the daemon answered, else the
// client's error (such as "no answer within 3 s"). Exit status 0 when every call was answered,
// else 1. The build signs it as the command-line tool, so the daemon admits it.
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Helper/HelperClient.h"

#include <charconv>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  int calls = 1;
  if (argc == 3) {
    const std::string_view text = argv[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), calls);
    if (error != std::errc() || end != text.data() + text.size() || calls < 1) argc = 0;
  }
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: ostrel-helper-call <socket> [<calls>]\n";
    return 64;
  }
  int answered = 0;
  for (int call = 0; call < calls; ++call) {
    try {
      ostrel::HelperClient client({.socketPath = argv[1]});
      std::cout << client.version() << std::endl;
      ++answered;
    } catch (const ostrel::FanControlError& error) {
      std::cout << error.payload() << std::endl;
    }
  }
  return answered == calls ? 0 : 1;
}
