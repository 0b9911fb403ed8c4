#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ostrel {

// A language the interface can be shown in. The order of the cases is the order of `allLanguages`,
// which is the order the settings page offers them.
enum class Language { english, simplifiedChinese };

inline constexpr std::array<Language, 2> allLanguages{Language::english, Language::simplifiedChinese};

// The language's identifier as stored in settings: "en" or "zh-Hans".
std::string_view rawValue(Language language);

// The language whose identifier is exactly `raw` ("en" or "zh-Hans", case-sensitive); empty for any
// other text. For telling a language from a locale or a language tag use `L10n::parse`.
std::optional<Language> languageFromRawValue(std::string_view raw);

// The language's name in itself: "English", "简体中文".
std::string_view displayName(Language language);

}  // namespace ostrel
