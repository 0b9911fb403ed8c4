/*
 * Finds the address at which one browser process answers DevTools, and checks it against the
 * sockets that process holds. A search starts from the command line: a fixed port is checked in
 * the socket tables and, if wanted, asked over HTTP for its address. Without one, the port file in
 * the data folder supplies port and path, and no request is sent. Both ways end in a loopback URL
 * built here, so a reply or file never chooses the host. Nothing is kept between calls, so each
 * answer holds only for the moment it was taken.
 */
#include "Platform/Browser/DevToolsPort.h"

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Net/LoopbackHttp.h"
#include "Platform/Net/LoopbackPeer.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"
#include "Platform/Text/Utf8.h"

#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <string>

namespace ostrel::DevToolsPort {
namespace {

// A port file holds a port line and a path line, a relay file one address; anything larger is
// neither.
constexpr std::size_t addressFileLimit = 64 * 1024;

// The port of a port file's first line: an optional sign, then decimal digits and nothing else.
std::optional<std::int64_t> portNumber(std::string_view line) {
  // std::from_chars takes a minus but no plus, so the plus is stripped by hand; without the second
  // check "+-5" would then pass as -5.
  const bool plus = line.starts_with('+');
  if (plus) line.remove_prefix(1);
  if (plus && line.starts_with('-')) return std::nullopt;
  std::int64_t value = 0;
  const char* last = line.data() + line.size();
  const auto parsed = std::from_chars(line.data(), last, value);
  if (line.empty() || parsed.ec != std::errc() || parsed.ptr != last) return std::nullopt;
  return value;
}

}  // namespace

Listening listening(std::uint16_t port, std::int32_t pid) {
  Listening found;
  for (const bool v6 : {false, true}) {
    bool browser = false;
    bool otherUser = false;
    for (const auto& socket : LoopbackPeer::listening(port, v6)) {
      if (LoopbackPeer::holds(pid, socket.inode)) browser = true;
      if (socket.uid != ::geteuid()) otherUser = true;
    }
    (v6 ? found.v6 : found.v4) = browser;
    if (!browser && otherUser) found.otherUser = true;
  }
  return found;
}

std::optional<Url> ask(std::uint16_t port, std::int32_t pid, std::chrono::milliseconds timeout) {
  const auto where = listening(port, pid);
  for (const bool v6 : {false, true}) {
    if (!(v6 ? where.v6 : where.v4)) continue;
    LoopbackHttp::Options options;
    options.v6 = v6;
    options.timeout = timeout;
    // Runs on the connection actually made, since the port may have changed hands after the
    // listening check above; nullopt lets the request go out, a text refuses it.
    options.checkPeer = [pid, port](const WebSocketTask::Endpoints& ends) -> std::optional<std::string> {
      const auto holders =
          LoopbackPeer::owners(ends.localAddress, ends.localPort, ends.remoteAddress, ends.remotePort);
      if (LoopbackPeer::heldBy(holders, pid)) return std::nullopt;
      return "DevTools port " + std::to_string(port) + " is not held by the browser alone";
    };
    const auto response = LoopbackHttp::get(port, "/json/version", options);
    if (response.reply && response.reply->status == 200) {
      if (auto announced = fromVersion(response.reply->body, port, v6)) return announced;
    }
  }
  return std::nullopt;
}

std::optional<Url> fromVersion(std::string_view body, std::uint16_t port, bool v6) {
  const auto version = JsonText::parse(body);
  if (!version.is_object()) return std::nullopt;
  const auto field = version.find("webSocketDebuggerUrl");
  if (field == version.end() || !field->is_string()) return std::nullopt;
  const auto announced = Url::parse(field->get<std::string>());
  if (!announced || announced->scheme != "ws" || !announced->onLoopback() || announced->port != port) {
    return std::nullopt;
  }
  return Url::loopback("ws", port, announced->target, v6);
}

std::optional<PortFile> readPortFile(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      if (!line.empty()) lines.push_back(std::move(line));
      // The moved-from string has an unspecified value, so it is cleared before the next line is
      // gathered.
      line.clear();
    } else {
      line += text[i];
    }
  }
  // The last line counts even without a line feed at its end.
  if (!line.empty()) lines.push_back(std::move(line));
  if (lines.size() < 2) return std::nullopt;
  const auto port = portNumber(lines[0]);
  if (!port) return std::nullopt;
  return PortFile{*port, lines[1]};
}

std::optional<std::string> readAddressFile(const std::filesystem::path& file, std::string_view home) {
  auto text = UserFiles::ofRun(home).read(file.string(), addressFileLimit);
  if (!text || Utf8::repaired(*text) != *text) return std::nullopt;
  return text;
}

Found find(std::int32_t pid, const std::vector<std::string>& arguments, const std::filesystem::path& dataFolder,
           bool connect, std::chrono::milliseconds timeout) {
  Found found;
  const auto settle = [&](std::uint16_t port, const Listening& where) {
    found.known = where.v4 || where.v6;
    if (!found.known && where.otherUser) found.heldByOtherUser = port;
  };
  if (const auto fixed = BrowserInstall::debuggingPort(arguments)) {
    settle(*fixed, listening(*fixed, pid));
    // When the browser listens but gives no usable answer, known stays true with no address.
    if (found.known && connect) found.address = ask(*fixed, pid, timeout);
    return found;
  }
  // A data folder linked onto a share that does not answer has no port file here.
  const auto text = readAddressFile(dataFolder / "DevToolsActivePort", SystemPaths::home().string());
  if (!text) return found;
  const auto recorded = readPortFile(*text);
  // Checked before the narrowing cast, which would otherwise turn 74758 into 9222.
  if (!recorded || recorded->port < 1 || recorded->port > 65535) return found;
  const auto port = static_cast<std::uint16_t>(recorded->port);
  const auto where = listening(port, pid);
  settle(port, where);
  if (found.known) found.address = Url::loopback("ws", port, recorded->path, !where.v4);
  // A path that Url::loopback turns down leaves no address, and here known promises one.
  if (!found.address) found.known = false;
  return found;
}

}  // namespace ostrel::DevToolsPort
