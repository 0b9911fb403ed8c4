/*
 * Checks the order in which language settings are read from the environment: the entries of
 * LANGUAGE first, then one locale, taken from the first non-empty variable of LC_ALL, LC_MESSAGES
 * and LANG. The table passes made-up environments, while the second test changes the real one.
 */
#include "Platform/PreferredLanguages.h"

#include "Support/EnvironmentOf.h"

#include <gtest/gtest.h>

#include <map>

namespace ostrel {
namespace {

using testing::environmentOf;

TEST(PreferredLanguages, ReadsTheLanguageListThenTheMessagesLocale) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"LANG only", {{"LANG", "zh_CN.UTF-8"}}, {"zh_CN.UTF-8"}},
      {"list before locale",
       {{"LANGUAGE", "fr_FR:zh_CN::en"}, {"LANG", "de_DE.UTF-8"}},
       {"fr_FR", "zh_CN", "en", "de_DE.UTF-8"}},
      {"LC_ALL wins over the others",
       {{"LC_ALL", "C"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
       {"C"}},
      {"LC_MESSAGES wins over LANG", {{"LC_MESSAGES", "en_GB"}, {"LANG", "zh_CN"}}, {"en_GB"}},
      {"empty variables are skipped", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "zh_TW"}}, {"zh_TW"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferredLanguages(environmentOf(c.environment)), c.expected) << c.name;
  }
}

TEST(PreferredLanguages, ReadsTheProcessEnvironmentByDefault) {
  ::setenv("LANGUAGE", "zh_CN:en", 1);
  // The variable is removed before the checks, since a failing ASSERT returns from the test at
  // once and would leave it set for later tests.
  const auto languages = preferredLanguages();
  ::unsetenv("LANGUAGE");
  ASSERT_GE(languages.size(), 2u);
  EXPECT_EQ(languages[0], "zh_CN");
  EXPECT_EQ(languages[1], "en");
}

}  // namespace
}  // namespace ostrel
