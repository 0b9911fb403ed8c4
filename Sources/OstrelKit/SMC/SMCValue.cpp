/*
 * Renders a raw value for people, trying the number first, then quoted text for two text types,
 * and last the bytes in hexadecimal, so display() has a result for any content.
 */
#include "OstrelKit/SMC/SMCValue.h"

#include <fmt/format.h>

#include <cmath>

#include "OstrelKit/SMC/SMCCodec.h"

namespace ostrel {

std::optional<double> SMCValue::doubleValue() const {
  return SMCCodec::decode(bytes, type);
}

std::string SMCValue::hex() const {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += fmt::format("{:02x}", byte);
  }
  return text;
}

std::string SMCValue::display() const {
  if (auto number = doubleValue()) {
    // Below 10^15 a whole double converts to a 64-bit integer exactly.
    if (std::trunc(*number) == *number && std::fabs(*number) < 1e15) {
      return fmt::format("{}", static_cast<std::int64_t>(*number));
    }
    return fmt::format("{:.3f}", *number);
  }
  if (type == FourCC("ch8*") || type == FourCC("{fds")) {
    std::string text;
    for (std::uint8_t byte : bytes) {
      if (byte == 0) break;
      if (byte >= 32 && byte <= 126) text += static_cast<char>(byte);
    }
    // Text with nothing printable before its first zero falls through to the hexadecimal form:
    // bytes 00 00 show as [00 00], not as empty quotes.
    if (!text.empty()) return "\"" + text + "\"";
  }
  std::string shown = "[";
  shown.append(hex()).push_back(']');
  return shown;
}

}  // namespace ostrel
