// Where a browser's DevTools endpoint is found.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Shell/Shell.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Text/Utf8.h"

#include <arpa/inet.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace ostrel::ChromeInspector {
namespace {

// The whole file when it can be read and is valid UTF-8. Read with plain system calls: a file
// stream throws when the path is a folder.
std::optional<std::string> readText(const std::string& path) {
  auto text = AtomicFile::read(path);
  if (!text || Utf8::repaired(*text) != *text) return std::nullopt;
  return text;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// A DevTools address that may be connected to: a plain WebSocket address on this machine's
// loopback interface. Anything else (another host, a secure or other scheme) is passed over, so
// a stray environment value or relay file cannot send the browser's pages elsewhere.
std::optional<Url> loopbackWebSocket(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || url->scheme != "ws" || !url->host || !isLoopbackHost(*url->host)) return std::nullopt;
  return url;
}

// The lines of a port file. Empty lines are dropped; a carriage return followed by a line feed
// stays inside its line (so a file with CR LF line ends is one line, which no browser writes).
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      if (!line.empty()) result.push_back(std::move(line));
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) result.push_back(std::move(line));
  return result;
}

}  // namespace

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::optional<Url> endpoint(const std::string& app, const std::string& home, const Environment& env) {
  if (const auto given = env.find("OSTREL_CDP_URL"); given != env.end()) {
    if (auto url = loopbackWebSocket(given->second)) return url;
  }
  if (app == "Google Chrome") {
    if (const auto relay = readText(home + "/.chrome-aide/relay-cdp-url")) {
      if (auto url = loopbackWebSocket(Shell::trimmed(*relay))) return url;
    }
  }
  const auto folder = BrowserInstall::currentDataFolder(app, home);
  if (!folder) return std::nullopt;
  const auto text = readText((*folder / "DevToolsActivePort").string());
  if (!text) return std::nullopt;
  const auto parts = lines(*text);
  if (parts.size() < 2) return std::nullopt;
  const auto port = wholeNumber(parts[0]);
  if (!port) return std::nullopt;
  return Url::loopback("ws", *port, parts[1]);
}

}  // namespace ostrel::ChromeInspector
