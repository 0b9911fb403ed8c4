/*
 * Sets up both ends of a Unix-domain stream connection and reads from it together with the
 * sender's identity. connect() and listen() first turn the path into a socket address, then hand
 * the caller an owned descriptor or throw with the errno of the failed step. receive() and
 * peerCredentials() borrow a descriptor and report failure in their results instead. receive() can
 * name a sender only on sockets with SO_PASSCRED, which listen() turns on.
 */
#include "Platform/Xpc/LocalSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ostrel::LocalSocket {
namespace {

sockaddr_un addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // throw.
  if (text.size() >= sizeof address.sun_path) {
    throw std::system_error(ENAMETOOLONG, std::generic_category(), text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace

FileDescriptor connect(const std::filesystem::path& path, std::optional<std::chrono::milliseconds> within) {
  sockaddr_un address = addressOf(path);
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
  // The deadline is fixed once, so retries after a signal share it: with 500 ms allowed and an
  // interruption after 200, the next attempt gets about 300.
  const auto due = std::chrono::steady_clock::now() + within.value_or(std::chrono::milliseconds(0));
  int result;
  do {
    // A Unix-domain connect waits for room in a full queue as long as the socket's send time-out
    // allows, then gives up with EAGAIN; waiting without end is the time-out 0.
    timeval timeout{};
    if (within) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - std::chrono::steady_clock::now());
      // Spent time must throw here, because a zero time-out would make connect wait without end.
      if (left.count() <= 0) throw std::system_error(EAGAIN, std::generic_category(), path.string());
      // 1,500 ms left becomes 1 s and 500,000 µs.
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
      timeout.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
    }
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
      throw std::system_error(errno, std::generic_category(), "SO_SNDTIMEO");
    result = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw std::system_error(errno, std::generic_category(), path.string());
  // Sends on the connection wait as long as they must, as before.
  timeval none{};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return fd;
}

FileDescriptor listen(const std::filesystem::path& path, mode_t mode, int queue) {
  sockaddr_un address = addressOf(path);
  struct stat status {};
  // lstat does not follow a symbolic link, so a link at the path is refused even when it leads to
  // a socket.
  if (::lstat(path.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) throw std::system_error(EEXIST, std::generic_category(), path.string());
    ::unlink(path.c_str());
  }
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
  // Bound under a private umask so the socket never exists with looser permissions than asked.
  mode_t previous = ::umask(0777);
  int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  int bindError = errno;
  ::umask(previous);
  if (bound != 0) throw std::system_error(bindError, std::generic_category(), path.string());
  int passCredentials = 1;
  // The socket file has no permission bits until chmod, and SO_PASSCRED is set before listen, so
  // no connection can be queued earlier.
  if (::chmod(path.c_str(), mode) != 0 ||
      ::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0 ||
      ::listen(fd.get(), queue) != 0) {
    // Saved first because unlink may overwrite errno.
    int error = errno;
    ::unlink(path.c_str());
    throw std::system_error(error, std::generic_category(), path.string());
  }
  return fd;
}

std::optional<Credentials> peerCredentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return Credentials{credentials.pid, credentials.uid, credentials.gid};
}

Received receive(int fd, char* buffer, size_t capacity) {
  iovec part{buffer, capacity};
  // Room for the credentials and for a few descriptors (which are closed): more descriptors than
  // fit are discarded by the kernel.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  Received received;
  if (got < 0) {
    // Nothing waiting leaves error 0 and ended false; any other failure, such as ECONNRESET, sets
    // both, so ended alone tells a caller to stop.
    received.error = (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : errno;
    received.ended = received.error != 0;
    return received;
  }
  received.size = static_cast<size_t>(got);
  // Capacity must be above 0, since a read into an empty buffer can also return 0 and would pass
  // for the end.
  received.ended = got == 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET) continue;
    if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      received.sender = Credentials{credentials.pid, credentials.uid, credentials.gid};
    } else if (header->cmsg_type == SCM_RIGHTS) {
      // The length counts the header: three descriptors give CMSG_LEN(0) + 12 bytes, hence 3.
      size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int passed = -1;
        // Copied out bytewise because control data need not be aligned for int. The kernel has
        // already opened these descriptors in this process, so each one left unclosed would leak.
        std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
        ::close(passed);
      }
    }
  }
  return received;
}

}  // namespace ostrel::LocalSocket
