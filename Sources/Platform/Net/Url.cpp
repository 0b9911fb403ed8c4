#include "Platform/Net/Url.h"

#include <glib.h>

#include <memory>

namespace ostrel {

std::optional<Url> Url::parse(std::string_view text) {
  const std::string copy(text);
  // A NUL inside the text would cut it short for GLib; such a text is no address.
  if (copy.find('\0') != std::string::npos) return std::nullopt;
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
  url.target = g_uri_get_path(uri.get());
  if (url.target.empty()) url.target = "/";
  if (const char* query = g_uri_get_query(uri.get())) url.target.append("?").append(query);
  return url;
}

}  // namespace ostrel
