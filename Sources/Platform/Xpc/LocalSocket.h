#pragma once

#include "Platform/FileDescriptor.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace ostrel {

// Unix-domain stream sockets, the carrier of the helper link.
namespace LocalSocket {

struct Credentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// A connected socket. Throws std::system_error (e.g. ENOENT, ECONNREFUSED) when nobody listens.
// While the listener's queue of connections not yet taken is full, connecting waits for room:
// without end, or at most `within`, after which it throws EAGAIN.
FileDescriptor connect(const std::filesystem::path& path,
                       std::optional<std::chrono::milliseconds> within = std::nullopt);

// A listening socket at path with the given permissions; a stale socket file left there is
// removed first, anything else at the path is refused (EEXIST). The folder must exist. It holds at
// most `queue` connections not yet taken (the kernel caps it); beyond that, connecting waits. Its
// connections pass credentials (SO_PASSCRED): the kernel attaches the sending process to every
// message, which receive() hands out. Throws std::system_error.
FileDescriptor listen(const std::filesystem::path& path, mode_t mode, int queue = 4096);

// The process at the other end as the kernel recorded it when the connection (or, for a
// listener, the listening socket) was made.
std::optional<Credentials> peerCredentials(int fd);

// What one receive() got: bytes, all sent by one process (the kernel never mixes senders in one
// receive), and that process as the kernel saw it, absent when no credentials came with them.
// `size` 0 with `ended` when the peer has closed its end; 0 without `ended` when nothing is waiting
// on a non-blocking socket (`error` holds the errno of a failure).
struct Received {
  size_t size = 0;
  std::optional<Credentials> sender;
  bool ended = false;
  int error = 0;
};

// One receive into buffer, without waiting. File descriptors a sender passed along are closed at
// once: the helper link carries none.
Received receive(int fd, char* buffer, size_t capacity);

}  // namespace LocalSocket
}  // namespace ostrel
