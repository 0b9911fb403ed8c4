#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// An absolute address as RFC 3986 reads it, parsed by GLib's URI parser:
//
//   ws://127.0.0.1:9222/devtools/browser/ab12
//   https://www.example.com/feed?page=2
//
// Nothing is normalised or decoded: `text` is the address exactly as given, and `path` keeps its
// percent escapes. A relative reference ("feed.html"), an address with a space or another
// character an address may not hold unescaped, or a port that is not a number does not parse.
struct Url {
  std::string text;
  std::string scheme;               // as written, e.g. "ws"
  std::optional<std::string> host;  // an IPv6 literal without its brackets; none when empty
  std::optional<std::uint16_t> port;
  std::string target;  // the path, then "?" and the query when there is one; "/" when empty

  static std::optional<Url> parse(std::string_view text);

  // "<scheme>://127.0.0.1:<port><target>" (with `v6`, "<scheme>://[::1]:<port><target>"), the
  // address of a service on this machine whose port and path another program wrote down (a
  // browser's DevToolsActivePort). None unless the port is 1 to 65535 and the target is a path
  // beginning with "/", so nothing in it can end the address's host part: "@evil.example/x"
  // after the port would make 127.0.0.1 a user name.
  static std::optional<Url> loopback(std::string_view scheme, std::int64_t port, std::string_view target,
                                     bool v6 = false);

  // Whether the host is this machine's loopback interface: "localhost", an IPv4 address in
  // 127.0.0.0/8, "::1", or an IPv4-mapped IPv6 address of the first.
  bool onLoopback() const;
};

}  // namespace ostrel
