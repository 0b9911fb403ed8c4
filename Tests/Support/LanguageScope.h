#pragma once

#include "OstrelL10n/L10n.h"

#include <optional>

namespace ostrel::testing {

// Puts the texts in one language for the lifetime of the object, then restores the override.
class LanguageScope {
 public:
  explicit LanguageScope(Language language) : saved_(L10n::override()) { L10n::setOverride(language); }
  ~LanguageScope() { L10n::setOverride(saved_); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  std::optional<Language> saved_;
};

}  // namespace ostrel::testing
