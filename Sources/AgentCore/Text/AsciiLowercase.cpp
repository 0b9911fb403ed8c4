/*
 * Lowercases by byte range alone, so the locale plays no part and the length is kept.
 */
#include "AgentCore/Text/AsciiLowercase.h"

namespace ostrel {

std::string asciiLowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace ostrel
