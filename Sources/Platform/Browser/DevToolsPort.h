#pragma once

#include "Platform/Net/Url.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Where a running Chromium-family browser answers DevTools connections. A browser given a fixed
// port ("--remote-debugging-port=9222") writes no "DevToolsActivePort" into its data folder and
// instead announces its address on the port itself: GET /json/version answers
//
//   {"Browser": "Chrome/156.0.8078.149", ...,
//    "webSocketDebuggerUrl": "ws://127.0.0.1:9222/devtools/browser/737a980c-0e12-..."}
//
// A browser given port 0 picks a free port and records it, with its address's path, in the port
// file. It listens on 127.0.0.1, or on [::1] when another program already holds that port of
// 127.0.0.1. Whether the browser itself listens there is read from the kernel's socket tables
// (LoopbackPeer), so neither a port another program took nor a port file left from an earlier run
// leads anywhere but to the browser.
namespace DevToolsPort {

// Where the browser process `pid` listens on `port` of this machine's loopback interface.
struct Listening {
  bool v4 = false;  // a connection to 127.0.0.1:<port> reaches a socket the browser holds
  bool v6 = false;  // a connection to [::1]:<port> does
  // Where the browser does not listen, a socket of another user's program does.
  bool otherUser = false;
  bool operator==(const Listening&) const = default;
};
Listening listening(std::uint16_t port, std::int32_t pid);

// Asks the browser process `pid` for its address on `port`: on 127.0.0.1 when it listens there,
// else on [::1] when it listens there. The request is sent only when the far end of the connection
// is held by `pid` (and children it is starting: LoopbackPeer::heldBy). None when the browser
// listens on neither, the connection is held otherwise, does not answer in time, answers other
// than 200, or announces no usable address (fromVersion).
std::optional<Url> ask(std::uint16_t port, std::int32_t pid,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The address a /json/version reply announces for `port` asked on 127.0.0.1 (or, with `v6`, on
// [::1]): its "webSocketDebuggerUrl" when that is a "ws" address of a loopback host on that very
// port, built again as "ws://127.0.0.1:<port><path>" ("ws://[::1]:<port><path>", Url::loopback),
// so nothing but the path is taken from the reply. None for anything else: another host, scheme
// or port, no such field, a text that is no JSON object.
std::optional<Url> fromVersion(std::string_view body, std::uint16_t port, bool v6 = false);

// What a "DevToolsActivePort" holds: a port line, then the path of the browser's address.
//
//   9222
//   /devtools/browser/ab12
//
// Empty lines are dropped; a carriage return followed by a line feed stays inside its line (so a
// file with CR LF line ends is one line, which no browser writes). None with fewer than two
// lines, or a first line that is not a whole decimal number (an optional sign, digits, nothing
// else) within 64 bits; the port and path are taken as written (Url::loopback checks them).
struct PortFile {
  std::int64_t port = 0;
  std::string path;
};
std::optional<PortFile> readPortFile(std::string_view text);

// The text of a small file left for others to find a browser's DevTools by (the port file, or a
// relay file holding one address), read through the gate of the run for `home` (UserFiles::ofRun):
// none when it leads onto a share that does not answer, is no regular file (a FIFO or folder in its
// place is never waited on), cannot be read, holds more than 64 KiB or is not valid UTF-8.
std::optional<std::string> readAddressFile(const std::filesystem::path& file, std::string_view home);

// The DevTools address of the browser main program `pid`, started with `arguments` and keeping
// its data in `dataFolder`: with a fixed port on its command line, the address it announces there
// (ask; or, when `connect` is false, only whether it listens there); else the port file in its
// data folder, taken only when the browser listens on the port the file names, on 127.0.0.1 or
// else [::1]. A port file is not read for a browser given a fixed port, which writes none.
struct Found {
  std::optional<Url> address;  // with `connect` false: the port file's, or none
  bool known = false;          // an address is to be had: the browser listens on the port named
  // The port named is held by another user's program where the browser does not listen.
  std::optional<std::uint16_t> heldByOtherUser;
};
Found find(std::int32_t pid, const std::vector<std::string>& arguments, const std::filesystem::path& dataFolder,
           bool connect, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace DevToolsPort
}  // namespace ostrel
