#pragma once

#include "Platform/FileDescriptor.h"

#include <sys/types.h>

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
FileDescriptor connect(const std::filesystem::path& path);

// A listening socket at path with the given permissions; a stale socket file left there is
// removed first, anything else at the path is refused (EEXIST). The folder must exist.
// Throws std::system_error.
FileDescriptor listen(const std::filesystem::path& path, mode_t mode);

// The process at the other end as the kernel recorded it when the connection (or, for a
// listener, the listening socket) was made.
std::optional<Credentials> peerCredentials(int fd);

}  // namespace LocalSocket
}  // namespace ostrel
