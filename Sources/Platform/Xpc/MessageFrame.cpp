/*
 * Turns messages into length-prefixed frames and back, along two paths that share one length
 * decoder. Reader takes bytes in whatever pieces arrive; next is called until it returns nothing,
 * since one append may complete several messages. write and read instead block on the descriptor
 * until a whole frame has passed.
 */
#include "Platform/Xpc/MessageFrame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ostrel::MessageFrame {
namespace {

size_t lengthAt(const std::string& buffer) {
  // Going through unsigned char keeps bytes from 0x80 up from sign-extending where char is signed.
  // The bytes 00 00 01 02 give 256 + 2 = 258.
  auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(buffer[i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

}  // namespace

std::string encode(std::string_view message) {
  if (message.size() > largestMessage) throw std::length_error("message too large");
  auto size = static_cast<uint32_t>(message.size());
  std::string frame;
  frame.reserve(4 + message.size());
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += message;
  return frame;
}

void Reader::append(const char* data, size_t size) {
  if (!broken_) buffer_.append(data, size);
}

std::optional<size_t> Reader::frameSize() const {
  if (broken_ || buffer_.size() < 4) return std::nullopt;
  return 4 + lengthAt(buffer_);
}

std::optional<std::string> Reader::next() {
  if (broken_ || buffer_.size() < 4) return std::nullopt;
  size_t length = lengthAt(buffer_);
  // Tested before the body is waited for, so an oversized length never makes the buffer grow
  // towards it.
  if (length > largest_) {
    broken_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  if (buffer_.size() < 4 + length) return std::nullopt;
  std::string message = buffer_.substr(4, length);
  buffer_.erase(0, 4 + length);
  // erase keeps the capacity; swapping with a fresh string releases it.
  if (buffer_.empty()) std::string().swap(buffer_);
  return message;
}

bool write(int fd, std::string_view message) {
  std::string frame = encode(message);
  std::string_view rest = frame;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::optional<std::string> read(int fd) {
  auto readExactly = [fd](char* data, size_t size) {
    while (size > 0) {
      ssize_t got = ::recv(fd, data, size, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      data += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  };
  std::string header(4, '\0');
  if (!readExactly(header.data(), 4)) return std::nullopt;
  size_t length = lengthAt(header);
  if (length > largestMessage) return std::nullopt;
  std::string message(length, '\0');
  // Length zero is a valid, empty message.
  if (length > 0 && !readExactly(message.data(), length)) return std::nullopt;
  return message;
}

}  // namespace ostrel::MessageFrame
