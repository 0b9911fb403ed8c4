#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::testing {

// The helper link's framing (the message's length in 4 bytes, most significant first, then the
// message) over system calls alone, for the tests' small caller programs, which link nothing of
// ours and must stay small.
inline bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

inline bool sendFrame(int fd, const std::string& message) {
  const auto length = static_cast<std::uint32_t>(message.size());
  const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8), static_cast<char>(length)};
  return sendAll(fd, header, sizeof header) && sendAll(fd, message.data(), message.size());
}

// The daemon's go-ahead, after which a caller of ours writes its first request.
inline const std::string goAhead = R"({"goAhead":true,"id":0})";

// Waits for the daemon to take the connection (a hang guard of a minute) and reads its go-ahead
// away; whatever else it said first (a refusal) is left for the caller to read. Whether it said go
// ahead.
inline bool awaitGoAhead(int fd) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  if (::poll(&ready, 1, 60'000) != 1) return false;
  std::string frame(4 + goAhead.size(), '\0');
  const ssize_t got = ::recv(fd, frame.data(), frame.size(), MSG_PEEK | MSG_WAITALL);
  if (got != static_cast<ssize_t>(frame.size()) || frame.compare(4, std::string::npos, goAhead) != 0 ||
      frame[0] != 0 || frame[1] != 0 || frame[2] != 0 || static_cast<std::size_t>(frame[3]) != goAhead.size())
    return false;
  return ::recv(fd, frame.data(), frame.size(), MSG_WAITALL) == got;
}

// The next message, at most 1 MiB; absent when the connection ends first.
inline std::optional<std::string> receiveFrame(int fd) {
  auto receiveAll = [fd](char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t got = ::recv(fd, data, size, 0);
      if (got <= 0) return false;
      data += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  };
  unsigned char header[4];
  if (!receiveAll(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                             (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  if (size > (1u << 20)) return std::nullopt;
  std::string message(size, '\0');
  if (!receiveAll(message.data(), message.size())) return std::nullopt;
  return message;
}

// The next answer: the daemon's notices of the connection (id 0, as it writes them) are passed
// over, and one that refuses the caller counts as no answer, as the connection's end that follows.
inline std::optional<std::string> receiveAnswer(int fd) {
  for (auto message = receiveFrame(fd); message; message = receiveFrame(fd)) {
    if (*message == R"({"checking":true,"id":0})") continue;
    if (message->starts_with(R"({"id":0,"refused":)")) return std::nullopt;
    return message;
  }
  return std::nullopt;
}

}  // namespace ostrel::testing
