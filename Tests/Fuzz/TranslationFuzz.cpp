// tr with hostile format texts and arguments, in both languages: a placeholder beyond the
// arguments stays as written, nothing is read past them, and any bytes go through the catalogue's
// Unicode lookup. The input is the format text, then up to three arguments, cut at NUL bytes.

#include "FuzzInput.h"
#include "OstrelL10n/EnglishWording.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/ZhHans.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  auto parts = fuzz::fields(fuzz::text(data, size), '\0', 4);
  parts.resize(4);
  const auto rows = zhHans().rows();
  const std::string_view row = rows[size % rows.size()].key;  // a real text with its placeholders
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    L10n::setOverride(language);
    tr(parts[0]);
    tr(parts[0], parts[1]);
    tr(parts[0], parts[1], parts[2], parts[3]);
    tr(row, parts[1], parts[2], parts[3]);
    // Without a "%" the English text comes back as written, unless it is a key with words of its own.
    if (language == Language::english && parts[0].find('%') == std::string_view::npos &&
        !englishWording().lookup(parts[0]) && tr(parts[0], parts[1]) != parts[0])
      std::abort();
  }
  L10n::setOverride(std::nullopt);
  return 0;
}
