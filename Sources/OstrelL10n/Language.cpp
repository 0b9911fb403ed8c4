#include "OstrelL10n/Language.h"

namespace ostrel {

std::string_view rawValue(Language language) {
  switch (language) {
    case Language::english:
      return "en";
    case Language::simplifiedChinese:
      return "zh-Hans";
  }
  return "en";
}

std::optional<Language> languageFromRawValue(std::string_view raw) {
  for (const Language language : allLanguages) {
    if (rawValue(language) == raw) return language;
  }
  return std::nullopt;
}

std::string_view displayName(Language language) {
  switch (language) {
    case Language::english:
      return "English";
    case Language::simplifiedChinese:
      return "简体中文";
  }
  return "English";
}

}  // namespace ostrel
