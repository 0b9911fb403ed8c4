#include "Platform/Net/Url.h"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace ostrel {

namespace {

// The characters an address may hold as RFC 3986 writes it (letters, digits, "-._~", the
// delimiters and "%" of escapes). GLib's parser is lenient about the rest (a space in a host).
bool addressCharacter(char c) {
  static constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         others.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), addressCharacter)) return std::nullopt;
  const std::string copy(text);
  GError* error = nullptr;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(copy.c_str(), G_URI_FLAGS_ENCODED, &error),
                                                    &g_uri_unref);
  if (!uri) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  Url url;
  url.text = copy;
  url.scheme = g_uri_get_scheme(uri.get());
  if (const char* host = g_uri_get_host(uri.get()); host && *host) url.host = host;
  if (const int port = g_uri_get_port(uri.get()); port >= 0 && port <= 65535) {
    url.port = static_cast<std::uint16_t>(port);
  }
  // An empty path is "/". Chosen before the string is made: g++ 12 at -O3 warns (-Wrestrict) about
  // assigning "/" over the path just assigned.
  const char* path = g_uri_get_path(uri.get());
  url.target = path != nullptr && *path != '\0' ? path : "/";
  if (const char* query = g_uri_get_query(uri.get())) url.target.append("?").append(query);
  return url;
}

std::optional<Url> Url::loopback(std::string_view scheme, std::int64_t port, std::string_view target, bool v6) {
  if (port < 1 || port > 65535 || !target.starts_with('/')) return std::nullopt;
  const std::string host = v6 ? "::1" : "127.0.0.1";
  auto url = parse(std::string(scheme) + "://" + (v6 ? "[::1]" : host) + ":" + std::to_string(port) +
                   std::string(target));
  // The path cannot reach the host part; checked again so the address is what it says.
  if (!url || url->host != host || url->port != port) return std::nullopt;
  return url;
}

bool Url::onLoopback() const {
  if (!host) return false;
  if (*host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host->c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host->c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace ostrel
