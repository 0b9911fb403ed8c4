#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The framing of the helper link's messages on a stream socket: a 4-byte big-endian length, then
// that many bytes of JSON text. A frame larger than largestMessage is refused on both sides.
namespace MessageFrame {

inline constexpr size_t largestMessage = 1 << 20;

// The framed bytes. Throws std::length_error when message is larger than largestMessage.
std::string encode(std::string_view message);

// Collects bytes as they arrive and hands out complete messages. What it holds once a message is
// handed out and nothing follows is given back, so an idle reader keeps no large buffer.
class Reader {
 public:
  // A frame announcing more than `largest` bytes (at most largestMessage) breaks the stream.
  explicit Reader(size_t largest = largestMessage) : largest_(largest < largestMessage ? largest : largestMessage) {}
  void append(const char* data, size_t size);
  // The next complete message, or absent until more bytes arrive (or once broken).
  std::optional<std::string> next();
  // A frame announced more than the largest message; the stream cannot be trusted any more.
  bool broken() const { return broken_; }
  // Bytes of a message that is not complete yet are waiting.
  bool partial() const { return !buffer_.empty(); }
  // Bytes held for the message under way.
  size_t buffered() const { return buffer_.size(); }
  // The size of the frame under way (its length and the message), once its length has arrived.
  std::optional<size_t> frameSize() const;

 private:
  size_t largest_;
  std::string buffer_;
  bool broken_ = false;
};

// Blocking helpers for a plain socket. write: false when the peer is gone. read: absent at end of
// stream, on an error or on an oversized frame.
bool write(int fd, std::string_view message);
std::optional<std::string> read(int fd);

}  // namespace MessageFrame
}  // namespace ostrel
