#include "Platform/Browser/DevToolsPort.h"

#include "Platform/Net/LoopbackHttp.h"
#include "Platform/Net/LoopbackPeer.h"
#include "Platform/Text/JsonText.h"

#include <string>

namespace ostrel::DevToolsPort {

std::optional<Url> ask(std::uint16_t port, std::int32_t pid, std::chrono::milliseconds timeout) {
  LoopbackHttp::Options options;
  options.timeout = timeout;
  options.checkPeer = [pid, port](const WebSocketTask::Endpoints& ends) -> std::optional<std::string> {
    const auto holders =
        LoopbackPeer::owners(ends.localAddress, ends.localPort, ends.remoteAddress, ends.remotePort);
    if (LoopbackPeer::heldBy(holders, pid)) return std::nullopt;
    return "DevTools port " + std::to_string(port) + " is not held by the browser alone";
  };
  const auto response = LoopbackHttp::get(port, "/json/version", options);
  if (!response.reply || response.reply->status != 200) return std::nullopt;
  return fromVersion(response.reply->body, port);
}

std::optional<Url> fromVersion(std::string_view body, std::uint16_t port) {
  const auto version = JsonText::parse(body);
  if (!version.is_object()) return std::nullopt;
  const auto field = version.find("webSocketDebuggerUrl");
  if (field == version.end() || !field->is_string()) return std::nullopt;
  const auto announced = Url::parse(field->get<std::string>());
  if (!announced || announced->scheme != "ws" || !announced->onLoopback() || announced->port != port) {
    return std::nullopt;
  }
  return Url::loopback("ws", port, announced->target);
}

}  // namespace ostrel::DevToolsPort
