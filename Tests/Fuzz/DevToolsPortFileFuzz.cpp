// Where the app finds a browser's DevTools address: the browser's DevToolsActivePort file (a port
// line, then a path line) and the sibling tool's relay file. The first byte chooses the file, the
// rest is its content. No input may crash or read out of bounds, and every address taken must be
// a plain WebSocket address on this machine's loopback interface: a path line can never change
// the host.
//
// Declared with ostrel_fuzz_target(DevToolsPortFileFuzz LINKS CleanKit); its seed corpus is the
// folder DevToolsPortFileFuzz/ beside this file.

#include "CleanKit/Browser/ChromeInspector.h"
#include "Platform/Browser/DevToolsPort.h"
#include "FuzzInput.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Whether the host is this machine's loopback interface, by the address it names.
bool loopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  if (size == 0) return 0;
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    // A port file is taken only from a running browser listening on its port; what it gives then
    // is its port and path joined to a loopback host, which the path can never change.
    const auto recorded = DevToolsPort::readPortFile(content);
    if (!recorded) return 0;
    for (const bool v6 : {false, true}) {
      const auto url = Url::loopback("ws", recorded->port, recorded->path, v6);
      if (url && (url->scheme != "ws" || url->host != (v6 ? "::1" : "127.0.0.1") || url->port != recorded->port))
        std::abort();
    }
    return 0;
  }
  static const std::string home = fuzz::scratch().path().string();
  static const std::filesystem::path relayFile = home + "/.chrome-aide/relay-cdp-url";
  std::filesystem::create_directories(relayFile.parent_path());
  std::ofstream(relayFile, std::ios::binary | std::ios::trunc) << content;
  const auto urls = ChromeInspector::endpoints("Google Chrome", home, {});
  std::filesystem::remove(relayFile);
  for (const auto& url : urls) {
    if (url.scheme != "ws" || !url.host || !loopback(*url.host)) std::abort();
  }
  return 0;
}
