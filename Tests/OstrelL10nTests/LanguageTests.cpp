/*
 * Pins the two languages, the order they are offered in, their raw values and display names, and
 * the strict way back from raw value to language.
 */
#include "OstrelL10n/Language.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Language, RawValuesAndNamesInTheOrderOffered) {
  ASSERT_EQ(allLanguages.size(), 2u);
  EXPECT_EQ(allLanguages[0], Language::english);
  EXPECT_EQ(allLanguages[1], Language::simplifiedChinese);
  EXPECT_EQ(rawValue(Language::english), "en");
  EXPECT_EQ(rawValue(Language::simplifiedChinese), "zh-Hans");
  EXPECT_EQ(displayName(Language::english), "English");
  EXPECT_EQ(displayName(Language::simplifiedChinese), "简体中文");
}

TEST(Language, FromRawValueAcceptsOnlyTheExactIdentifiers) {
  EXPECT_EQ(languageFromRawValue("en"), Language::english);
  EXPECT_EQ(languageFromRawValue("zh-Hans"), Language::simplifiedChinese);
  // Wrong case, a shorter or longer tag and an empty text all give nullopt; nothing is normalised
  // first.
  for (const char* other : {"EN", "zh-hans", "zh", "en-GB", "system", ""}) {
    EXPECT_EQ(languageFromRawValue(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace ostrel
