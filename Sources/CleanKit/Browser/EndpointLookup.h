#pragma once

#include "Platform/Net/Url.h"

#include <cstdint>
#include <optional>

namespace ostrel::ChromeInspector {

// What looking for a browser's DevTools address found (ChromeInspector::lookUpEndpoint).
struct EndpointLookup {
  std::optional<Url> address;  // none when no source gives one
  bool known = false;          // the address is to be had: the running browser listens where it says
  // The port the browser names is held by another user's program where the browser does not
  // listen: why it cannot be reached.
  std::optional<std::uint16_t> heldByOtherUser;
};

}  // namespace ostrel::ChromeInspector
