/*
 * Lowercases, filters, counts and orders UTF-8 text through ICU. The text functions convert to
 * ICU's UTF-16 strings and work on whole code points. The ordering object prepares a collator
 * once, when it is made, and uses it for each comparison, falling back to comparing lowercased
 * text when there is none.
 */
#include "CleanKit/Uninstaller/UnicodeText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace ostrel::UnicodeText {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string lowercased(std::string_view text) {
  icu::UnicodeString value = unicode(text);
  // The root locale keeps the result the same on every system; under a Turkish locale "I" would
  // become a dotless "ı".
  value.toLower(icu::Locale::getRoot());
  return utf8(value);
}

std::string lettersMarksDigits(std::string_view text) {
  icu::UnicodeString value = unicode(text);
  value.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (int32_t at = 0; at < value.length();) {
    const UChar32 c = value.char32At(at);
    const auto category = U_GET_GC_MASK(c);
    // Keeps letters, combining marks and decimal digits: "Café-2 ²" gives "café2", as the
    // superscript is a number but not a decimal digit.
    if ((category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0) kept.append(c);
    // A code point beyond U+FFFF takes two UTF-16 units, so a step of 1 would land in its middle.
    at += U16_LENGTH(c);
  }
  return utf8(kept);
}

std::size_t length(std::string_view text) {
  const icu::UnicodeString value = unicode(text);
  // Counts code points, not bytes or visible characters: "e" followed by a combining accent is 2.
  return static_cast<std::size_t>(value.countChar32());
}

struct CaseInsensitiveOrder::Collation {
  std::unique_ptr<icu::Collator> collator;
};

CaseInsensitiveOrder::CaseInsensitiveOrder() : collation_(std::make_unique<Collation>()) {
  // The "C" locale of a bare environment comes as en_US_POSIX, whose order puts every capital
  // before every small letter; the root locale's order is the neutral choice there.
  icu::Locale locale = icu::Locale::getDefault();
  if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  collation_->collator.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) collation_->collator.reset();
  // Secondary strength: letters and accents count, case does not.
  if (collation_->collator) collation_->collator->setStrength(icu::Collator::SECONDARY);
}

CaseInsensitiveOrder::~CaseInsensitiveOrder() = default;

bool CaseInsensitiveOrder::operator()(std::string_view left, std::string_view right) const {
  // This fallback compares bytes, so "é" sorts after "z".
  if (!collation_->collator) return lowercased(left) < lowercased(right);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult order = collation_->collator->compareUTF8(
      icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
      icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
  // Texts differing only in case, such as "Mail" and "mail", are not less either way, so they
  // count as equivalent.
  return U_SUCCESS(status) && order == UCOL_LESS;
}

}  // namespace ostrel::UnicodeText
