#pragma once

#include "Platform/Net/Url.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel::ChromeInspector {

// A browser's main program was started with remote debugging, yet gave no address: it did not
// answer where it was told to listen (`unanswered`), or it runs for another home folder than the
// one asked about (`otherHome`). Starting it with remote debugging would not help: it was done.
enum class DebuggingUnreached { no, unanswered, otherHome };

// What looking for a browser's DevTools address found (ChromeInspector::lookUpEndpoint).
struct EndpointLookup {
  // One address per running instance of the browser that gives one (another --user-data-dir
  // makes another instance, each with its own DevTools), in the order of their main processes;
  // a single one when the environment or the relay names it. Empty when no source gives one.
  std::vector<Url> addresses;
  bool known = false;  // an address is to be had: a running instance listens where it says
  // Without an address: the port the browser names is held by another user's program where the
  // browser does not listen, which is why it cannot be reached.
  std::optional<std::uint16_t> heldByOtherUser;
  // Without an address: whether a browser started with remote debugging runs all the same, and
  // with `otherHome` the fixed port it was given, if any.
  DebuggingUnreached debugging = DebuggingUnreached::no;
  std::optional<std::uint16_t> otherHomePort;
};

}  // namespace ostrel::ChromeInspector
