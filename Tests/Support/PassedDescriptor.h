#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstring>

namespace ostrel::testing {

// A descriptor handed to another process over a local socket (SCM_RIGHTS), along with one byte or
// a message of the caller's. Both sides make system calls only, so a forked child of a threaded
// test may use them. The benchmark driver hands its timed programs' output pipes over the same way.

// Sends `fd` over `via` with the `size` bytes at `data` (one message on a datagram or seqpacket
// socket); whether all of it went.
inline bool sendDescriptor(int via, int fd, const void* data, std::size_t size) {
  iovec part{const_cast<void*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
  return ::sendmsg(via, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Sends `fd` over `via` with one byte; whether it went.
inline bool sendDescriptor(int via, int fd) {
  const char byte = 'd';
  return sendDescriptor(via, fd, &byte, 1);
}

// The descriptor sent over `via` (close-on-exec), or -1 when none came.
inline int receiveDescriptor(int via) {
  char byte = 0;
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(via, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(rights), sizeof(int));
  return fd;
}

}  // namespace ostrel::testing
