// Where a browser's DevTools endpoint is found.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Shell/Shell.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/DevToolsPort.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Text/Utf8.h"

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

// A DevTools address that may be connected to: a plain WebSocket address on this machine's
// loopback interface. Anything else (another host, a secure or other scheme) is passed over, so
// a stray environment value or relay file cannot send the browser's pages elsewhere.
std::optional<Url> loopbackWebSocket(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || url->scheme != "ws" || !url->onLoopback()) return std::nullopt;
  return url;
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

namespace {

// Where the browser's address is written down, or how the running browser gives it.
EndpointLookup locate(const std::string& app, const std::string& home, const Environment& env, bool connect) {
  EndpointLookup found;
  if (const auto given = env.find("OSTREL_CDP_URL"); given != env.end()) {
    if ((found.address = loopbackWebSocket(given->second))) return found;
  }
  if (app == "Google Chrome") {
    if (const auto relay = readText(home + "/.chrome-aide/relay-cdp-url")) {
      if ((found.address = loopbackWebSocket(Shell::trimmed(*relay)))) return found;
    }
  }
  if (!BrowserInstall::isKnown(app)) return found;
  // Only the running main program says where it listens now: a fixed port on its command line,
  // or the port file it wrote. A port file no running browser listens behind is left from an
  // earlier run, and the port it names may be anyone's by now.
  const auto running = BrowserInstall::mainProcesses(app, home);
  if (running.empty()) {
    // A browser started with remote debugging for another home is no browser of this one.
    const auto elsewhere = BrowserInstall::debuggedElsewhere(app, home);
    if (!elsewhere.empty()) {
      found.debugging = DebuggingUnreached::otherHome;
      found.otherHomePort = BrowserInstall::debuggingPort(BrowserInstall::arguments(elsewhere.front()));
    }
    return found;
  }
  if (running.size() != 1) return found;
  const auto pid = running.front();
  const auto arguments = BrowserInstall::arguments(pid);
  const auto folder = BrowserInstall::processDataFolder(app, pid, arguments, home);
  if (!folder) return found;
  const auto where = DevToolsPort::find(pid, arguments, *folder, connect);
  found.address = where.address;
  found.known = where.known;
  found.heldByOtherUser = where.heldByOtherUser;
  if (connect && !found.address && BrowserInstall::asksForDebugging(arguments))
    found.debugging = DebuggingUnreached::unanswered;
  return found;
}

}  // namespace

EndpointLookup lookUpEndpoint(const std::string& app, const std::string& home, const Environment& env) {
  auto found = locate(app, home, env, true);
  found.known = found.address.has_value();
  return found;
}

std::optional<Url> endpoint(const std::string& app, const std::string& home, const Environment& env) {
  return lookUpEndpoint(app, home, env).address;
}

bool endpointKnown(const std::string& app, const std::string& home, const Environment& env) {
  const auto found = locate(app, home, env, false);
  return found.address || found.known;
}

}  // namespace ostrel::ChromeInspector
