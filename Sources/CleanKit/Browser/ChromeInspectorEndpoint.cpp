// Where a browser's DevTools endpoint is found.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Shell/Shell.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/DevToolsPort.h"

#include <algorithm>

extern char** environ;

namespace ostrel::ChromeInspector {
namespace {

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
    if (const auto address = loopbackWebSocket(given->second)) {
      found.addresses.push_back(*address);
      return found;
    }
  }
  if (app == "Google Chrome") {
    if (const auto relay = DevToolsPort::readAddressFile(home + "/.chrome-aide/relay-cdp-url", home)) {
      if (const auto address = loopbackWebSocket(Shell::trimmed(*relay))) {
        found.addresses.push_back(*address);
        return found;
      }
    }
  }
  if (!BrowserInstall::isKnown(app)) return found;
  // Only the running main programs say where they listen now: a fixed port on the command line,
  // or the port file each wrote in its own data folder. A port file no running browser listens
  // behind is left from an earlier run, and the port it names may be anyone's by now. Every
  // instance (another --user-data-dir) has its own DevTools, and each is asked.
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
  bool asked = false;
  for (const auto pid : running) {
    const auto arguments = BrowserInstall::arguments(pid);
    const auto folder = BrowserInstall::processDataFolder(app, pid, arguments, home);
    if (!folder) continue;
    const auto where = DevToolsPort::find(pid, arguments, *folder, connect);
    found.known = found.known || where.known;
    if (where.address) {
      const bool seen = std::any_of(found.addresses.begin(), found.addresses.end(),
                                    [&](const Url& address) { return address.text == where.address->text; });
      if (!seen) found.addresses.push_back(*where.address);
    } else if (!found.heldByOtherUser) {
      found.heldByOtherUser = where.heldByOtherUser;
    }
    asked = asked || BrowserInstall::asksForDebugging(arguments);
  }
  // What kept an instance unreached matters only when none could be reached.
  if (!found.addresses.empty()) found.heldByOtherUser.reset();
  if (connect && found.addresses.empty() && asked) found.debugging = DebuggingUnreached::unanswered;
  return found;
}

}  // namespace

EndpointLookup lookUpEndpoint(const std::string& app, const std::string& home, const Environment& env) {
  auto found = locate(app, home, env, true);
  found.known = !found.addresses.empty();
  return found;
}

std::vector<Url> endpoints(const std::string& app, const std::string& home, const Environment& env) {
  return lookUpEndpoint(app, home, env).addresses;
}

bool endpointKnown(const std::string& app, const std::string& home, const Environment& env) {
  const auto found = locate(app, home, env, false);
  return !found.addresses.empty() || found.known;
}

}  // namespace ostrel::ChromeInspector
