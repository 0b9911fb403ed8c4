/*
 * Ties each language to its stored identifier and its display name through one table, which the
 * search by identifier reads as well.
 */
#include "OstrelL10n/Language.h"

namespace ostrel {
namespace {

struct LanguageNames {
  std::string_view raw;
  std::string_view display;
};

// Indexed by the enumeration's value, in the order of `allLanguages`.
constexpr LanguageNames kNames[] = {
    {"en", "English"},
    {"zh-Hans", "简体中文"},
};
// This catches a missing row but not a wrong order, so a new language needs its row at the same
// position as its enumerator.
static_assert(std::size(kNames) == allLanguages.size());

const LanguageNames& namesOf(Language language) {
  return kNames[static_cast<std::size_t>(language)];
}

}  // namespace

std::string_view rawValue(Language language) {
  return namesOf(language).raw;
}

std::optional<Language> languageFromRawValue(std::string_view raw) {
  for (const Language language : allLanguages) {
    if (rawValue(language) == raw) return language;
  }
  return std::nullopt;
}

std::string_view displayName(Language language) {
  return namesOf(language).display;
}

}  // namespace ostrel
