/*
 * Checks how the language is chosen, how texts and error reasons are worded in it, and how
 * placeholders are filled. The choice goes from an override to OSTREL_LANG, then to the preferred
 * languages in LANGUAGE and the locale variables, and ends in English. These inputs belong to the
 * whole process, so a fixture clears them before a test and puts them back after it. Parsing and
 * placeholder filling are called directly, without the fixture. The error-text test picks its
 * languages through scopes instead.
 */
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>

namespace ostrel {
namespace {

// Every test starts from a process that names no language at all and no override, and gets the
// variables and the override back afterwards.
class L10nTest : public ::testing::Test {
 protected:
  // SetUp and TearDown both walk this list. A variable that affects the choice but is absent here
  // would leak from the developer's shell into the tests and from one test into the next.
  static constexpr const char* kVariables[] = {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    for (const char* name : kVariables) {
      // The value is copied into a string before unsetenv, because the pointer from getenv may not
      // survive a change to the environment. A variable set to an empty text is saved too, which
      // keeps it distinct from one that was not set.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    // The override must be read before it is cleared, or TearDown would have only the cleared
    // state to put back.
    savedOverride_ = L10n::override();
    L10n::setOverride(std::nullopt);
  }

  void TearDown() override {
    for (const char* name : kVariables) {
      const auto found = saved_.find(name);
      // A name with no saved entry was unset at the start, so whatever the test gave it is removed
      // rather than replaced by an empty value.
      if (found == saved_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, found->second.c_str(), 1);
      }
    }
    L10n::setOverride(savedOverride_);
  }

  // The final 1 makes setenv replace an existing value; with 0, a test that sets the same variable
  // twice would keep its first value.
  static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

 private:
  std::map<std::string, std::string> saved_;
  std::optional<Language> savedOverride_;
};

// Letter case, separator, region and encoding suffix do not change the result here, and ZH-Hant
// gives simplifiedChinese as well. A text that names neither language, such as C or a lone z,
// gives nullopt rather than a default, so that a caller can go on to its next candidate.
TEST(L10nParse, TellsTheLanguageFromTagsAndLocales) {
  const std::pair<const char*, std::optional<Language>> cases[] = {
      {"zh_CN", Language::simplifiedChinese},
      {"ZH-Hant", Language::simplifiedChinese},
      {"zh", Language::simplifiedChinese},
      {"zh_CN.UTF-8", Language::simplifiedChinese},
      {"en-GB", Language::english},
      {"EN_us", Language::english},
      {"fr", std::nullopt},
      {"C", std::nullopt},
      {"", std::nullopt},
      {"z", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(L10n::parse(text), expected) << text;
}

TEST_F(L10nTest, VariableChoosesTheLanguageOrFallsThrough) {
  const std::pair<const char*, Language> cases[] = {
      {"zh_CN", Language::simplifiedChinese},   {"ZH", Language::simplifiedChinese},
      {"zh-Hant", Language::simplifiedChinese}, {"en_US", Language::english},
      {"de", Language::simplifiedChinese},      {"", Language::simplifiedChinese},
  };
  // The preferred languages say Chinese, so a variable that names nothing falls through to them.
  set("LANG", "zh_CN.UTF-8");
  // For example, en_US wins over the Chinese LANG, while de and the empty value parse to nothing
  // and leave the decision to LANG.
  for (const auto& [value, expected] : cases) {
    set("OSTREL_LANG", value);
    EXPECT_EQ(L10n::system(), expected) << value;
  }
}

// LANGUAGE is a colon-separated list tried from left to right: fr_FR is passed over and zh_CN
// decides before en_US is reached. The later steps build on each other, since fr_FR stays in
// LANGUAGE while LANG and then LC_ALL are added.
TEST_F(L10nTest, FirstPreferredLanguageThatParsesDecides) {
  set("LANGUAGE", "fr_FR:zh_CN:en_US");
  EXPECT_EQ(L10n::system(), Language::simplifiedChinese);
  set("LANGUAGE", "fr_FR:de_DE");
  EXPECT_EQ(L10n::system(), Language::english);
  set("LANGUAGE", "fr_FR");
  set("LANG", "zh_TW.UTF-8");
  EXPECT_EQ(L10n::system(), Language::simplifiedChinese);
  set("LC_ALL", "C");
  EXPECT_EQ(L10n::system(), Language::english) << "LC_ALL governs messages over LANG";
}

TEST_F(L10nTest, NothingNamedMeansEnglish) {
  EXPECT_EQ(L10n::system(), Language::english);
  EXPECT_EQ(L10n::current(), Language::english);
}

// An override wins in current(), while system() goes on answering from the environment alone.
// OSTREL_LANG names the opposite language each time, so the two sources cannot be mistaken for
// each other.
TEST_F(L10nTest, StoredPreferenceOverridesTheSystemUntilCleared) {
  set("OSTREL_LANG", "en");
  L10n::apply("zh-Hans");
  EXPECT_EQ(L10n::override(), Language::simplifiedChinese);
  EXPECT_EQ(L10n::current(), Language::simplifiedChinese);
  EXPECT_EQ(L10n::system(), Language::english);

  // This is not the raw value of a language, so it removes the override and current() follows
  // OSTREL_LANG=en again.
  L10n::apply("system");
  EXPECT_EQ(L10n::override(), std::nullopt);
  EXPECT_EQ(L10n::current(), Language::english);

  set("OSTREL_LANG", "zh");
  L10n::apply("en");
  EXPECT_EQ(L10n::current(), Language::english);
  L10n::apply(std::nullopt);
  EXPECT_EQ(L10n::current(), Language::simplifiedChinese);

  for (const char* unknown : {"zh-hans", "EN", "", "fr"}) {
    // Applying en first puts an override in place, so the nullopt below shows that the unknown
    // value cleared it. Matching is by exact case, unlike in L10n::parse, which accepts EN_us.
    L10n::apply("en");
    L10n::apply(unknown);
    EXPECT_EQ(L10n::override(), std::nullopt) << unknown;
  }
}

// The result must not be cached: the same call answers English first and Chinese once LANGUAGE has
// changed.
TEST_F(L10nTest, EnvironmentChangesAreSeenByTheNextCall) {
  EXPECT_EQ(L10n::current(), Language::english);
  set("LANGUAGE", "zh_CN");
  EXPECT_EQ(L10n::current(), Language::simplifiedChinese);
}

// The English text is itself the lookup key, so a text with no row comes back in English even
// under Chinese, with its placeholders still filled. The key must match to the last character: one
// trailing space is enough to miss the row for "Memory usage".
TEST_F(L10nTest, TranslatesInChineseAndKeepsEnglishOtherwise) {
  const std::string_view key = "Removes %1$@ from %2$@. The file is backed up first.";
  L10n::setOverride(Language::english);
  EXPECT_EQ(tr(key, "hook", "settings.json"),
            "Removes hook from settings.json. The file is backed up first.");
  EXPECT_EQ(tr("An English text with no row"), "An English text with no row");

  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(tr(key, "hook", "settings.json"), "从 settings.json 中删除 hook，先备份文件。");
  EXPECT_EQ(tr("Memory usage"), "内存使用情况");
  EXPECT_EQ(tr("Memory usage "), "Memory usage ");
  EXPECT_EQ(tr("An English text with no row"), "An English text with no row");
  EXPECT_EQ(tr("An English text with no row %1$@", "x"), "An English text with no row x");
}

// The keys stay the code's English texts; those written for another desktop show this system's
// words in English too, and their Chinese translations say the same.
TEST_F(L10nTest, KeysWrittenForAnotherDesktopShowThisSystemsWords) {
  L10n::setOverride(Language::english);
  EXPECT_EQ(tr("Mac is running hot"), "This computer is running hot");
  EXPECT_EQ(tr("Show in Finder"), "Show in File Manager");
  EXPECT_EQ(tr("Notifications require an app bundle."),
            "No notification service is running, so notifications cannot be shown.");
  EXPECT_EQ(tr("Memory usage"), "Memory usage");

  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(tr("Mac is running hot"), "电脑温度过高");
  EXPECT_EQ(tr("Show in Finder"), "在文件管理器中显示");
}

// A text made in one language is worded in another whatever language is in force.
TEST_F(L10nTest, WordsATextInAGivenLanguageWhateverIsInForce) {
  // Each request is repeated under both languages to show that the override has no influence. No
  // arguments are involved, so %1$@ and the doubled %% come back as written.
  for (const Language inForce : allLanguages) {
    L10n::setOverride(inForce);
    EXPECT_EQ(L10n::textIn(Language::simplifiedChinese, "Memory usage"), "内存使用情况");
    EXPECT_EQ(L10n::textIn(Language::english, "Show in Finder"), "Show in File Manager");
    EXPECT_EQ(L10n::textIn(Language::english, "Memory usage"), "Memory usage");
    EXPECT_EQ(L10n::textIn(Language::simplifiedChinese, "%1$@%% and no row"), "%1$@%% and no row");
  }
}

// Placeholders carry numbers, so callers keep the English argument order while a translation may
// use the second argument first: the Chinese text opens with 60, then places +3.5.
TEST_F(L10nTest, ReorderedTranslationReceivesArgumentsInEnglishOrder) {
  const std::string_view key = "Growth: %1$@ MiB over %2$@ s";
  L10n::setOverride(Language::english);
  EXPECT_EQ(tr(key, "+3.5", "60"), "Growth: +3.5 MiB over 60 s");
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(tr(key, "+3.5", "60"), "60 秒内增长 +3.5 MiB");
}

// With an argument, %% becomes a single sign, so 97 gives "97%". Without arguments nothing is
// interpreted, which lets a plain text such as "100% sure" be written with one sign.
TEST_F(L10nTest, PercentSignsAreOnlyInterpretedWithArguments) {
  L10n::setOverride(Language::english);
  EXPECT_EQ(tr("health %1$@%%", "97"), "health 97%");
  EXPECT_EQ(tr("health %1$@%%"), "health %1$@%%");
  EXPECT_EQ(tr("100% sure"), "100% sure");
}

TEST_F(L10nTest, AcceptsAnyTextLikeArgument) {
  L10n::setOverride(Language::english);
  const std::string owned = "owned";
  const std::string_view view = "view";
  const char* pointer = "pointer";
  EXPECT_EQ(tr("%1$@ %2$@ %3$@ %4$@", owned, view, pointer, "literal"), "owned view pointer literal");
}

TEST(L10nFormat, FillsPositionalPlaceholders) {
  using detail::formatPositional;
  const std::array<std::string_view, 6> six{"a", "b", "c", "d", "e", "f"};
  struct Case {
    const char* format;
    std::size_t argumentCount;
    const char* expected;
  };
  // In "%%%1$@%%%%" the first pair gives %, the placeholder gives a and the last two pairs give
  // %%. The very long number exceeds the range of the integer types and must stay as written, not
  // wrap round to a valid index.
  const Case cases[] = {
      {"%6$@%5$@%4$@%3$@%2$@%1$@", 6, "fedcba"},
      {"%1$@ and %1$@ again", 1, "a and a again"},
      {"extra arguments ignored: %1$@", 3, "extra arguments ignored: a"},
      {"%1$@%%", 1, "a%"},
      {"%%%1$@%%%%", 1, "%a%%"},
      // Placeholders beyond the arguments given, or numbered 0, stay as written.
      {"%1$@ then %2$@", 1, "a then %2$@"},
      {"%3$@", 2, "%3$@"},
      {"%0$@", 1, "%0$@"},
      {"%99999999999999999999999$@", 6, "%99999999999999999999999$@"},
      // Anything that is not a placeholder is copied.
      {"%d %s %1$s %1$ %", 1, "%d %s %1$s %1$ %"},
      {"trailing %1$", 1, "trailing %1$"},
      {"", 6, ""},
  };
  // The span is cut to the first argumentCount entries of six, so a case may ask for 6 at most;
  // more would be undefined behaviour.
  for (const auto& c : cases) {
    EXPECT_EQ(formatPositional(c.format, std::span(six).first(c.argumentCount)), c.expected) << c.format;
  }
}

// A failed call's reason reads in the language in force: the common error numbers through the
// catalogue (in English exactly as the C library words them), any other as the C library does.
TEST(SystemErrorText, TheCommonReasonsReadInTheLanguageInForce) {
  const int common[] = {ENOENT, EACCES, EPERM,        EEXIST,     ENOTDIR,  EISDIR, ENOTEMPTY,
                        ENOSPC, EDQUOT, EROFS,        EBUSY,      ETXTBSY,  EIO,    ENAMETOOLONG,
                        ELOOP,  EXDEV,  EFBIG,        EINVAL,     ENOMEM,   EMFILE, EAGAIN,
                        ESRCH,  ENODEV, ECONNREFUSED, ECONNRESET, ETIMEDOUT};
  for (const int code : common) {
    SCOPED_TRACE(code);
    std::string english;
    {
      // The inner braces end the English scope before the Chinese one is opened, so the two do not
      // overlap. The English text lives outside them because it is compared again below.
      testing::LanguageScope scope(Language::english);
      english = systemErrorText(code);
      EXPECT_EQ(english, std::strerror(code));
    }
    testing::LanguageScope scope(Language::simplifiedChinese);
    const std::string chinese = systemErrorText(code);
    EXPECT_NE(chinese, english);
    // A lowercase Latin letter would mean that English wording is left in the translation.
    EXPECT_EQ(chinese.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << chinese;
  }
  testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(systemErrorText(ENOENT), "没有那个文件或目录");
  EXPECT_EQ(systemErrorText(std::make_error_code(std::errc::permission_denied)), "权限不够");
  EXPECT_EQ(systemErrorText(std::error_code(ENOSPC, std::system_category())), "设备上没有空间");
  EXPECT_EQ(systemErrorText(EDOM), std::strerror(EDOM)) << "an uncommon one as the C library words it";
  // This code belongs to the future category, so its number must not be looked up as an errno
  // value.
  const auto other = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(systemErrorText(other), other.message()) << "another category tells its own";
}

}  // namespace
}  // namespace ostrel
