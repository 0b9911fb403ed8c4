#include "Platform/Net/LoopbackPeer.h"

#include "Platform/Process/ProcessStat.h"
#include "Platform/SystemPaths.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace ostrel::LoopbackPeer {
namespace {

namespace fs = std::filesystem;

// An address as 16 bytes of IPv6, IPv4 written as its IPv4-mapped form.
using Address = std::array<unsigned char, 16>;

std::optional<Address> fromText(const std::string& text) {
  Address address{};
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address[10] = address[11] = 0xff;
    std::memcpy(address.data() + 12, &v4, 4);
    return address;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(address.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

// "0100007F:2406" from the tcp table, or 32 hexadecimal digits and a port from tcp6. Each group
// of 8 digits is one 32-bit word as the kernel holds it in memory, so copying the word's bytes
// gives the address in network order on any machine.
std::optional<std::pair<Address, std::uint16_t>> fromTable(const std::string& field) {
  const auto colon = field.find(':');
  if (colon == std::string::npos || (colon != 8 && colon != 32)) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word < colon / 8; ++word) {
    std::uint32_t value = 0;
    const char* first = field.data() + word * 8;
    if (std::from_chars(first, first + 8, value, 16).ptr != first + 8) return std::nullopt;
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  Address address{};
  if (colon == 8) {
    address[10] = address[11] = 0xff;
    std::memcpy(address.data() + 12, bytes.data(), 4);
  } else {
    address = bytes;
  }
  unsigned port = 0;
  const char* first = field.data() + colon + 1;
  const char* last = field.data() + field.size();
  const auto parsed = std::from_chars(first, last, port, 16);
  if (parsed.ptr != last || port > 0xffff) return std::nullopt;
  return std::pair{address, static_cast<std::uint16_t>(port)};
}

using Endpoint = std::pair<Address, std::uint16_t>;

struct Socket {
  Endpoint local;
  Endpoint remote;
  std::string state;  // "0A" listening, "01" established, ...
  std::string inode;  // "0" while a connection waits in the listener's queue
  std::optional<std::uint32_t> uid;  // the socket's owner
};

std::vector<Socket> sockets(const fs::path& table) {
  std::vector<Socket> list;
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the column titles
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, localField, remoteField, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const auto local = fromTable(localField);
    const auto remote = fromTable(remoteField);
    std::optional<std::uint32_t> owner;
    std::uint32_t number = 0;
    if (std::from_chars(uid.data(), uid.data() + uid.size(), number).ptr == uid.data() + uid.size()) owner = number;
    if (local && remote) list.push_back({*local, *remote, state, inode, owner});
  }
  return list;
}

bool isWildcard(const Address& address) {
  static const Address anyV6{};
  Address anyV4{};
  anyV4[10] = anyV4[11] = 0xff;
  return address == anyV6 || address == anyV4;
}

// The inode of the far end's socket. Right after connecting, the browser may not have accepted
// the connection yet: its socket then has no inode, and the socket listening on the address and
// port (the one that will accept it) answers instead.
std::optional<std::string> peerInode(const std::vector<Socket>& table, const Endpoint& peerLocal,
                                     const Endpoint& peerRemote) {
  for (const auto& socket : table) {
    if (socket.local == peerLocal && socket.remote == peerRemote && socket.inode != "0") return socket.inode;
  }
  for (const auto& socket : table) {
    if (socket.state == "0A" && socket.local.second == peerLocal.second &&
        (socket.local.first == peerLocal.first || isWildcard(socket.local.first)) && socket.inode != "0") {
      return socket.inode;
    }
  }
  return std::nullopt;
}

Address v4(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  Address address{};
  address[10] = address[11] = 0xff;
  address[12] = a;
  address[13] = b;
  address[14] = c;
  address[15] = d;
  return address;
}

// The socket tables of both families.
std::vector<Socket> allSockets() {
  const fs::path proc = SystemPaths::procRoot();
  auto table = sockets(proc / "net/tcp");
  const auto v6 = sockets(proc / "net/tcp6");
  table.insert(table.end(), v6.begin(), v6.end());
  return table;
}

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::int32_t> owners(const std::string& localAddress, std::uint16_t localPort,
                                 const std::string& remoteAddress, std::uint16_t remotePort) {
  const auto ours = fromText(localAddress);
  const auto theirs = fromText(remoteAddress);
  if (!ours || !theirs) return {};
  // The peer's socket sees the connection the other way round.
  const std::pair peerLocal{*theirs, remotePort};
  const std::pair peerRemote{*ours, localPort};
  const fs::path proc = SystemPaths::procRoot();
  const auto table = allSockets();
  const auto inode = peerInode(table, peerLocal, peerRemote);
  if (!inode) return {};

  const std::string wanted = "socket:[" + *inode + "]";
  std::vector<std::int32_t> pids;
  // Processes end while their descriptors are listed: a listing that fails part way ends that
  // process's listing (or the whole walk) rather than throwing.
  std::error_code error;
  for (fs::directory_iterator process(proc, error), end; !error && process != end; process.increment(error)) {
    const std::string name = process->path().filename().string();
    if (!allDigits(name)) continue;
    std::error_code fdError;
    for (fs::directory_iterator descriptor(process->path() / "fd", fdError); !fdError && descriptor != end;
         descriptor.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(descriptor->path(), linkError).string() == wanted) {
        std::int32_t pid = 0;
        std::from_chars(name.data(), name.data() + name.size(), pid);
        pids.push_back(pid);
        break;
      }
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool heldBy(const std::vector<std::int32_t>& holders, std::int32_t pid) {
  if (std::find(holders.begin(), holders.end(), pid) == holders.end()) return false;
  const fs::path proc = SystemPaths::procRoot();
  return std::all_of(holders.begin(), holders.end(), [&](std::int32_t holder) {
    if (holder == pid) return true;
    const auto stat = ProcessStat::read(holder, proc);
    return stat && stat->parent == pid;
  });
}

std::vector<Listener> listening(std::uint16_t port, bool v6) {
  static const Address anyV6{};
  static const Address anyV4 = v4(0, 0, 0, 0);
  static const Address loopbackV4 = v4(127, 0, 0, 1);
  Address loopbackV6{};
  loopbackV6[15] = 1;
  // Where a connection to 127.0.0.1 or to ::1 arrives: a socket bound to that very address or to
  // every address of a family that can carry it. A socket on every IPv6 address takes IPv4
  // connections too unless it was made for IPv6 only, which the tables do not say; it is listed.
  const std::vector<Address> reaching =
      v6 ? std::vector<Address>{loopbackV6, anyV6} : std::vector<Address>{loopbackV4, anyV4, anyV6};
  std::vector<Listener> found;
  for (const auto& socket : allSockets()) {
    if (socket.state != "0A" || socket.local.second != port || socket.inode == "0" || !socket.uid) continue;
    if (std::find(reaching.begin(), reaching.end(), socket.local.first) == reaching.end()) continue;
    found.push_back({*socket.uid, socket.inode});
  }
  return found;
}

bool holds(std::int32_t pid, const std::string& inode) {
  const std::string wanted = "socket:[" + inode + "]";
  const fs::path descriptors = SystemPaths::procRoot() / std::to_string(pid) / "fd";
  std::error_code error;
  for (fs::directory_iterator descriptor(descriptors, error), end; !error && descriptor != end;
       descriptor.increment(error)) {
    std::error_code linkError;
    if (fs::read_symlink(descriptor->path(), linkError).string() == wanted) return true;
  }
  return false;
}

}  // namespace ostrel::LoopbackPeer
