#include "AgentDoctor/Text/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace ostrel::Graphemes {
namespace {

// Calls `visit(end)` with the byte offset after each grapheme cluster until it returns false.
template <class Visit>
void walk(std::string_view text, Visit visit) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UText* raw = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> utext(raw, &utext_close);
  UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(iterator, &ubrk_close);
  if (U_FAILURE(status)) {
    // Without ICU's data every byte counts as a character; nothing here may fail for it.
    for (std::size_t end = 1; end <= text.size(); ++end) {
      if (!visit(end)) return;
    }
    return;
  }
  ubrk_setUText(breaks.get(), utext.get(), &status);
  ubrk_first(breaks.get());
  for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) {
    if (!visit(static_cast<std::size_t>(end))) return;
  }
}

}  // namespace

std::size_t count(std::string_view text) {
  std::size_t clusters = 0;
  walk(text, [&](std::size_t) {
    ++clusters;
    return true;
  });
  return clusters;
}

std::string prefix(std::string_view text, std::size_t limit) {
  if (limit == 0) return {};
  std::size_t clusters = 0;
  std::size_t cut = text.size();
  walk(text, [&](std::size_t end) {
    if (++clusters < limit) return true;
    cut = end;
    return false;
  });
  return std::string(text.substr(0, cut));
}

}  // namespace ostrel::Graphemes
