// Asks the daemon for its version as the application does, through HelperClient with the
// client's own deadline (3 s, connecting included):
//
//   ostrel-helper-call <socket> [<calls> [<seconds>]]
//
// Makes <calls> calls (1 when not given) one after the other, each on a connection of its own (a
// fresh client), and prints one line per call: the version once the daemon answered, else the
// client's error (such as "no answer within 3 s"). <seconds> replaces the client's deadline: a
// test that must not depend on the machine's speed gives a hang guard of minutes. Exit status 0
// when every call was answered, else 1. The build signs it as the command-line tool, so the daemon
// admits it.
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Helper/HelperClient.h"

#include <charconv>
#include <chrono>
#include <iostream>
#include <string_view>

namespace {

// The whole of `text` as a number of at least 1.
bool count(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 1;
  ostrel::HelperClient::Options options;
  int seconds = 0;
  if ((argc >= 3 && !count(argv[2], calls)) || (argc == 4 && !count(argv[3], seconds))) argc = 0;
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: ostrel-helper-call <socket> [<calls> [<seconds>]]\n";
    return 64;
  }
  options.socketPath = argv[1];
  if (seconds > 0) options.shortDeadline = std::chrono::seconds(seconds);
  int answered = 0;
  for (int call = 0; call < calls; ++call) {
    try {
      ostrel::HelperClient client(options);
      std::cout << client.version() << std::endl;
      ++answered;
    } catch (const ostrel::FanControlError& error) {
      std::cout << error.payload() << std::endl;
    }
  }
  return answered == calls ? 0 : 1;
}
