#include "Platform/Text/LogText.h"

namespace ostrel::LogText {

std::string escaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          static constexpr char digits[] = "0123456789abcdef";
          result += "\\x";
          result.push_back(digits[byte >> 4]);
          result.push_back(digits[byte & 0xF]);
        } else {
          result.push_back(c);
        }
    }
  }
  return result;
}

}  // namespace ostrel::LogText
