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
  if (query.empty()) return true;
  auto fold = [](std::string_view s) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.foldCase();
    return u;
  };
  return fold(text).indexOf(fold(query)) >= 0;
}

}  // namespace ostrel::TextSearch
