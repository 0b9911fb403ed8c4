#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small text operations the doctor's readers and checks share. Everything works on UTF-8
// bytes.
namespace ostrel::Strings {

// Spaces and tabs only.
std::string_view trimBlanks(std::string_view text);
// Spaces, tabs, line feeds, carriage returns, vertical tabs and form feeds.
std::string_view trimWhitespace(std::string_view text);
// Spaces of every kind (the Unicode space separators) and tabs, but no line breaks.
std::string_view trimHorizontal(std::string_view text);

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Pieces between `separator` characters; empty pieces are dropped.
std::vector<std::string> split(std::string_view text, char separator);
// Pieces between spaces and tabs, empty pieces dropped.
std::vector<std::string> splitBlanks(std::string_view text);

// The text after the last "/" once trailing "/" characters are dropped; a text without "/" is its
// own last component; "" and a text of slashes only give "".
std::string lastComponent(std::string_view path);

// How a path is shown: below the home folder as "~/rest"; anything else, the home folder itself
// included, unchanged.
std::string display(std::string_view path, std::string_view home);

// A double truncated toward zero; 0 when it is not finite or does not fit a long long.
long long truncatedNumber(double number);

// Decimal text of `truncatedNumber` (no grouping, no locale).
std::string truncated(double number);

// The whole text as a decimal integer of type T (an optional sign); none when it is empty, holds
// anything else or does not fit.
template <class T>
std::optional<T> integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace ostrel::Strings
