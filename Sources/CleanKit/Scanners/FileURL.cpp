/*
 * Takes the path out of a local file URL by checking the scheme, dropping an optional "localhost"
 * host and decoding escapes in one pass, giving up on the first broken one.
 */
#include "CleanKit/Scanners/FileURL.h"

#include <string_view>

namespace ostrel::FileURL {

std::optional<std::string> path(const std::string& url) {
  constexpr std::string_view scheme = "file://";
  if (!url.starts_with(scheme)) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  // Nine characters go, the slash stays: "localhost/x" becomes "/x" and passes the next test.
  if (rest.starts_with("localhost/")) rest = rest.substr(9);
  if (!rest.starts_with("/")) return std::nullopt;
  std::string decoded;
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (rest[i] == '%') {
      // Both digits must lie inside the text: in "/a%4" the '%' is at 2 and 4 >= 4, so it is
      // refused.
      if (i + 2 >= rest.size() || hex(rest[i + 1]) < 0 || hex(rest[i + 2]) < 0) return std::nullopt;
      decoded.push_back(static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2])));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      decoded.push_back(rest[i]);
    }
  }
  // A NUL byte would cut the path short wherever it is used.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

}  // namespace ostrel::FileURL
