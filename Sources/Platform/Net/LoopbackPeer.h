#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// Which processes hold the other end of a TCP connection made on this machine: the kernel's
// socket tables (<proc>/net/tcp and tcp6) give the socket whose local end is our remote end and
// whose remote end is our local end, and the processes' open descriptors (<proc>/<pid>/fd) name
// who holds that socket. A table line reads
//
//   0: 0100007F:2406 0100007F:B0E3 01 00000000:00000000 00:00000000 00000000  1000  0 123456 ...
//
// (addresses as the kernel's 32-bit words in hexadecimal, ports in hexadecimal, the inode in the
// tenth column). A connection the far end has not accepted yet has no inode; the socket listening
// on its address and port, which will accept it, stands for it then. The process file system is
// SystemPaths::procRoot(). Only the processes whose
// descriptors the caller may read are found: its own user's, or every one for root.
namespace LoopbackPeer {

// The pids holding the far end of the connection from (localAddress, localPort) to
// (remoteAddress, remotePort), in increasing order; empty when no table lists it (the peer is on
// another machine or has gone). An IPv4 address and its IPv4-mapped IPv6 form are the same.
std::vector<std::int32_t> owners(const std::string& localAddress, std::uint16_t localPort,
                                 const std::string& remoteAddress, std::uint16_t remotePort);

// Whether `holders` (from owners) are `pid` alone, or `pid` and children of it: a program the
// browser is starting holds copies of the browser's sockets from its fork until it replaces its
// program (which closes them), and on a busy machine a check can fall in that moment.
bool heldBy(const std::vector<std::int32_t>& holders, std::int32_t pid);

// A socket listening for connections, as the kernel's tables list it.
struct Listener {
  std::uint32_t uid = 0;  // the user who owns it
  std::string inode;
  bool operator==(const Listener&) const = default;
};

// The sockets listening on `port` that a connection to 127.0.0.1 (or, with `v6`, to ::1) reaches:
// bound to that address, or to every address of a family that carries it ("0.0.0.0", "::").
// Every user's sockets are listed, with their owners.
std::vector<Listener> listening(std::uint16_t port, bool v6);

// Whether the process `pid` itself holds the socket `inode` among its descriptors (which the
// caller may read only for its own user's processes, or every one as root).
bool holds(std::int32_t pid, const std::string& inode);

}  // namespace LoopbackPeer
}  // namespace ostrel
