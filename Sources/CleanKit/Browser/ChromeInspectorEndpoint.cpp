// Where a browser's DevTools endpoint is found.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Shell/Shell.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/DevToolsPort.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Text/Utf8.h"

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

// A DevTools address that may be connected to: a plain WebSocket address on this machine's
// loopback interface. Anything else (another host, a secure or other scheme) is passed over, so
// a stray environment value or relay file cannot send the browser's pages elsewhere.
std::optional<Url> loopbackWebSocket(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || url->scheme != "ws" || !url->onLoopback()) return std::nullopt;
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

namespace {

// Where the browser's address is to be had, found from files and the process table only.
struct EndpointSource {
  std::optional<Url> address;           // written down (environment, relay or port file)
  std::optional<std::uint16_t> port;    // else announced on this fixed port ...
  std::int32_t pid = 0;                 // ... by this main program
  std::optional<std::string> portFile;  // the port file's text, tried when that gives nothing
};

EndpointSource locate(const std::string& app, const std::string& home, const Environment& env) {
  EndpointSource source;
  if (const auto given = env.find("OSTREL_CDP_URL"); given != env.end()) {
    if ((source.address = loopbackWebSocket(given->second))) return source;
  }
  if (app == "Google Chrome") {
    if (const auto relay = readText(home + "/.chrome-aide/relay-cdp-url")) {
      if ((source.address = loopbackWebSocket(Shell::trimmed(*relay)))) return source;
    }
  }
  if (!BrowserInstall::isKnown(app)) return source;
  // The running main program: a fixed port on its command line is where it answers now, whatever
  // an older port file in its data folder says (the browser leaves that file as it was).
  const auto running = BrowserInstall::mainProcesses(app, home);
  std::optional<std::filesystem::path> folder;
  if (running.size() == 1) {
    const auto arguments = BrowserInstall::arguments(running.front());
    source.port = BrowserInstall::debuggingPort(arguments);
    source.pid = running.front();
    folder = BrowserInstall::dataFolder(app, arguments, home, BrowserInstall::configFolder(running.front()));
  } else {
    folder = BrowserInstall::dataFolder(app, {}, home);
  }
  if (folder) source.portFile = readText((*folder / "DevToolsActivePort").string());
  return source;
}

// The address a port file gives: its first two lines are a port and a path.
std::optional<Url> fromPortFile(const std::string& text) {
  const auto parts = lines(text);
  if (parts.size() < 2) return std::nullopt;
  const auto port = wholeNumber(parts[0]);
  if (!port) return std::nullopt;
  return Url::loopback("ws", *port, parts[1]);
}

}  // namespace

std::optional<Url> endpoint(const std::string& app, const std::string& home, const Environment& env) {
  const EndpointSource source = locate(app, home, env);
  if (source.address) return source.address;
  if (source.port) {
    if (auto announced = DevToolsPort::ask(*source.port, source.pid)) return announced;
  }
  return source.portFile ? fromPortFile(*source.portFile) : std::nullopt;
}

bool endpointKnown(const std::string& app, const std::string& home, const Environment& env) {
  const EndpointSource source = locate(app, home, env);
  return source.address || source.port || (source.portFile && fromPortFile(*source.portFile));
}

}  // namespace ostrel::ChromeInspector
