/*
 * Builds the quoted word character by character; an empty value gives '', still one word.
 */
#include "Platform/Process/ShellQuote.h"

namespace ostrel {

std::string shellQuote(std::string_view value) {
  std::string result = "'";
  for (char c : value) {
    if (c == '\'')
      result += "'\\''";
    else
      result += c;
  }
  result += '\'';
  return result;
}

}  // namespace ostrel
