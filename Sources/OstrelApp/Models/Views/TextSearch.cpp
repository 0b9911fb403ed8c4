/*
 * Searches text without regard to case by folding both sides with ICU and then comparing UTF-16
 * units.
 */
#include "OstrelApp/Models/Views/TextSearch.h"

#include <unicode/unistr.h>

namespace ostrel::TextSearch {

std::string trimmed(std::string_view query) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<int32_t>(query.size())));
  // UnicodeString::trim drops white space of every kind, line breaks included.
  std::string out;
  text.trim().toUTF8String(out);
  return out;
}

bool contains(std::string_view text, std::string_view query) {
  // Answers before any folding is done.
  if (query.empty()) return true;
  return containsFolded(folded(text), folded(query));
}

std::u16string folded(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.foldCase();
  // Copies the characters, because the buffer belongs to the local string and ends with it.
  return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

bool containsFolded(std::u16string_view text, std::u16string_view query) {
  // Folds nothing itself: both arguments must have come from folded().
  return text.find(query) != std::u16string_view::npos;
}

}  // namespace ostrel::TextSearch
