#pragma once

#include "Platform/Net/Url.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

// The DevTools address of a browser started with a fixed port ("--remote-debugging-port=9222"),
// which writes no "DevToolsActivePort" into its data folder and instead announces the address on
// the port itself: GET /json/version answers
//
//   {"Browser": "Chrome/156.0.8078.149", ...,
//    "webSocketDebuggerUrl": "ws://127.0.0.1:9222/devtools/browser/737a980c-0e12-..."}
namespace DevToolsPort {

// Asks the browser process `pid` for its address on 127.0.0.1:`port`. The request is sent only
// when the far end of the connection is held by `pid` and by no other process (from the kernel's
// socket tables, LoopbackPeer), so a port the browser failed to take, or has let go of, reaches
// no other program. None when it is held otherwise, does not answer in time, answers other than
// 200, or announces no usable address (fromVersion).
std::optional<Url> ask(std::uint16_t port, std::int32_t pid,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The address a /json/version reply announces for `port`: its "webSocketDebuggerUrl" when that
// is a "ws" address of a loopback host on that very port, built again as
// "ws://127.0.0.1:<port><path>" (Url::loopback), so nothing but the path is taken from the reply.
// None for anything else: another host, scheme or port, no such field, a text that is no JSON
// object.
std::optional<Url> fromVersion(std::string_view body, std::uint16_t port);

}  // namespace DevToolsPort
}  // namespace ostrel
