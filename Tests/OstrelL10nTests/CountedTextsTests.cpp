#include "OstrelL10n/EnglishWording.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/ZhHans.h"
#include "Support/BuildPaths.h"
#include "Support/LanguageScope.h"
#include "Support/SourceTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::LanguageScope;

// Words that end a counted phrase before any plural could show: what joins or points ("of", "in",
// "the") and the third-person verbs that follow a name ("Chromium uses 2 GB").
const std::set<std::string, std::less<>> kPhraseEnds = {
    "a",       "an",     "and",      "as",    "at",     "be",    "been", "belongs", "but",        "by",
    "can",     "could",  "did",      "does",  "exists", "for",   "from", "goes",    "has",        "here",
    "if",      "in",     "is",       "it",    "its",    "keeps", "may",  "not",     "of",         "on",
    "or",      "our",    "resolves", "runs",  "should", "shows", "so",   "stays",   "than",       "that",
    "the",     "their",  "then",     "there", "they",   "this",  "to",   "uses",    "was",        "when",
    "which",   "while",  "who",      "will",  "with",   "would", "you",  "your",    "afterwards", "already",
    "briefly", "always", "s",        "h",     "min",    "ms"};

// The verb forms that agree with a plural subject.
const std::set<std::string, std::less<>> kPluralVerbs = {"are", "were", "have", "need",   "appear",
                                                         "go",  "do",   "keep", "aren't", "don't"};

std::string lowercase(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool looksPlural(const std::string& word) {
  if (kPluralVerbs.contains(word)) return true;
  return word.size() > 2 && word.ends_with('s') && !word.ends_with("ss") && !word.ends_with("us") &&
         !word.ends_with("is");
}

// The words right after position `from` of `text`: up to `most` of them, to the first mark that is
// not part of a word or a blank (so a placeholder, a comma or a full stop ends them).
std::vector<std::string> wordsAfter(std::string_view text, std::size_t from, std::size_t most) {
  std::vector<std::string> words;
  std::size_t i = from;
  while (words.size() < most && i < text.size() && text[i] == ' ') {
    std::size_t end = i + 1;
    while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) != 0 ||
                                 text[end] == '-' || text[end] == '\'')) {
      ++end;
    }
    if (end == i + 1) break;
    words.push_back(lowercase(text.substr(i + 1, end - i - 1)));
    i = end;
  }
  return words;
}

struct Placeholder {
  std::string text;  // "%1$@"
  std::size_t end;   // just after it
};

std::vector<Placeholder> placeholders(std::string_view text) {
  std::vector<Placeholder> found;
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    std::size_t j = at + 1;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) != 0) ++j;
    if (j > at + 1 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@')
      found.push_back({std::string(text.substr(at, j + 2 - at)), j + 2});
  }
  return found;
}

// The placeholders of an English text that stand where a count does and are followed by a plural
// ("%1$@ pages", "%1$@ more are fine", "%1$@ no longer appear"), each with the plural word.
std::vector<std::string> pluralAfterPlaceholders(std::string_view text) {
  std::vector<std::string> found;
  for (const auto& placeholder : placeholders(text)) {
    for (const auto& word : wordsAfter(text, placeholder.end, 4)) {
      if (kPhraseEnds.contains(word) && !kPluralVerbs.contains(word)) break;
      if (looksPlural(word)) {
        found.push_back(placeholder.text + " " + word);
        break;
      }
    }
  }
  return found;
}

// A plural left in a singular form, the same word standing in the plural form too: the count's
// noun among the three words after it ("%1$@ items selected"), or a verb agreeing with a plural in
// its clause ("%1$@ item you picked go to the Trash" beside "%1$@ items you picked go to the Trash").
std::optional<std::string> pluralLeftInSingular(std::string_view singular, std::string_view plural) {
  const auto clauseWords = [](std::string_view text) {
    std::vector<std::string> words;
    for (const auto& placeholder : placeholders(text)) {
      if (placeholder.text != "%1$@") continue;
      std::size_t clause = text.size();
      for (std::string_view mark : {".", ";", ":", "(", "\u2014"})
        clause = std::min(clause, text.find(mark, placeholder.end));
      words = wordsAfter(text.substr(0, clause), placeholder.end, 12);
    }
    return words;
  };
  const auto inPlural = clauseWords(plural);
  const auto words = clauseWords(singular);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool plain = i < 3 && !kPhraseEnds.contains(word) && looksPlural(word);
    if (!plain && !kPluralVerbs.contains(word)) continue;
    if (std::find(inPlural.begin(), inPlural.end(), word) != inPlural.end()) return word;
  }
  return std::nullopt;
}

// Texts whose placeholder before a plural word is no count, each with the reason.
const std::map<std::string, std::string, std::less<>> kNotCounts = {
    {"%1$@ tasks in %2$@", "%1$@ names an editor's extension (Cline tasks in Code)"},
    {"Mostly %1$@, using %2$@ cores", "%2$@ is a decimal (1.0, 2.5), which English counts as plural"},
    {"It is using %1$@ cores.", "%1$@ is a decimal (1.0, 2.5), which English counts as plural"},
    {"%1$@ needs a folder", "%1$@ names a command-line option (--fixture needs a file)"},
    {"%1$@ needs a file", "%1$@ names a command-line option (--fixture needs a file)"},
    {"%1$@ needs a page name", "%1$@ names a command-line option (--fixture needs a file)"},
    {"%1$@ needs a browser's name", "%1$@ names a command-line option (--fixture needs a file)"},
    {"%1$@ needs a whole number from 800 to 2200",
     "%1$@ names a command-line option (--fixture needs a file)"},
    {"%1$@ needs two files", "%1$@ names a command-line option (--fixture needs a file)"},
};

const SourceTexts& sources() {
  static const SourceTexts texts = scanSourceTree(std::filesystem::path(OSTREL_SOURCE_DIR) / "Sources");
  return texts;
}

// The English a user reads for a key: this system's words for it, else the key.
std::string englishOf(std::string_view key) {
  return std::string(englishWording().lookup(key).value_or(key));
}

std::string chineseOf(std::string_view key) {
  return std::string(zhHans().lookup(key).value_or(key));
}

std::set<std::string> placeholderSet(std::string_view text, bool withoutCount) {
  std::set<std::string> found;
  for (const auto& placeholder : placeholders(text)) {
    if (!(withoutCount && placeholder.text == "%1$@")) found.insert(placeholder.text);
  }
  return found;
}

TEST(CountedTexts, TheCheckTellsACountedTextFromANamedOne) {
  const std::pair<const char*, bool> rows[] = {
      {"%1$@ widgets", true},
      {"%1$@ more are fine", true},
      {"%1$@ no longer appear in the tab list.", true},
      {"Closed %2$@ of %1$@ selected pages", true},
      {"%2$@ in %1$@ apps that are gone", true},
      {"last used %1$@ days ago", true},
      {"%1$@ still need a decision from you.", true},
      {"%1$@ is running; quit it first", false},
      {"%1$@ uses the most memory (%2$@).", false},
      {"%1$@ has files open here", false},
      {"%1$@ of files", false},
      {"%1$@ and %2$@ more", false},
      {"Growth: %1$@ MiB over %2$@ s", false},
      {"%1$@ synchronous command hook has a broad tool-call matcher", false},
      {"Fix %1$@ problem?", false},
  };
  for (const auto& [text, counted] : rows) {
    EXPECT_EQ(!pluralAfterPlaceholders(text).empty(), counted) << text;
  }
  const std::array<std::array<const char*, 3>, 7> pairs = {{
      {"%1$@ item you picked go to the Trash.", "%1$@ items you picked go to the Trash.", "go"},
      {"%1$@ items selected", "%1$@ items selected", "items"},
      {"%1$@ more pages were not measured", "%1$@ more pages were not measured", "pages"},
      {"%1$@ item you picked goes to the Trash. Others are kept.", "%1$@ items you picked go to the Trash.",
       ""},
      {"%1$@ skill shares this name", "%1$@ skills share this name", ""},
      {"%1$@ process was deleted or upgraded (its files)", "%1$@ processes were deleted (its files)", ""},
      {"No problems in the %1$@ item your AI agents use.", "No problems in %1$@ items your AI agents use.",
       ""},
  }};
  for (const auto& [singular, plural, left] : pairs) {
    EXPECT_EQ(pluralLeftInSingular(singular, plural).value_or(""), left) << singular;
  }
}

// Every text with a count goes through the one rule: no other catalogue text has a plural after a
// placeholder, and each counted text has a singular form that reads as one.
TEST(CountedTexts, EveryCountGoesThroughTheOneRuleWithASingularThatReadsAsOne) {
  ASSERT_GT(sources().counted.size(), 30u) << "the sources were not read";
  std::set<std::string, std::less<>> forms;
  for (const auto& counted : sources().counted) {
    forms.insert(counted.singular);
    forms.insert(counted.plural);
    const std::string where = counted.file + ":" + std::to_string(counted.line) + ": ";
    const std::string singular = englishOf(counted.singular);
    if (const auto word = pluralLeftInSingular(singular, englishOf(counted.plural)))
      ADD_FAILURE() << where << "the singular form keeps the plural's \"" << *word << "\": " << singular;
    EXPECT_EQ(placeholderSet(counted.singular, true), placeholderSet(counted.plural, true))
        << where << counted.singular << "\n"
        << counted.plural;
    EXPECT_EQ(englishWording().lookup(counted.singular).has_value(),
              englishWording().lookup(counted.plural).has_value())
        << where << "this system's English words name one form only: " << counted.plural;
  }
  std::set<std::string, std::less<>> exceptionsUsed;
  for (const auto& row : zhHans().rows()) {
    if (forms.contains(row.key)) continue;
    const auto plurals = pluralAfterPlaceholders(englishOf(row.key));
    if (plurals.empty()) continue;
    if (kNotCounts.contains(row.key)) {
      exceptionsUsed.insert(std::string(row.key));
      continue;
    }
    ADD_FAILURE() << "a count with a plural (" << plurals.front()
                  << ") that does not go through trCount with its singular form: " << row.key;
  }
  for (const auto& [text, reason] : kNotCounts)
    EXPECT_TRUE(exceptionsUsed.contains(text)) << "no longer in the catalogue: " << text;
}

// Both forms of every counted text, in both languages, with 0, 1 and 2: each language picks the
// singular for one only. Chinese has no plural forms: where both forms show the count, it words them
// alike (a singular without the count, "End leftover process", may read otherwise).
TEST(CountedTexts, BothLanguagesWordEveryCountedTextForZeroOneAndTwo) {
  for (const auto& counted : sources().counted) {
    SCOPED_TRACE(counted.file + ":" + std::to_string(counted.line) + ": " + counted.plural);
    ASSERT_TRUE(zhHans().lookup(counted.singular).has_value()) << "no Chinese row: " << counted.singular;
    ASSERT_TRUE(zhHans().lookup(counted.plural).has_value()) << "no Chinese row: " << counted.plural;
    if (placeholderSet(counted.singular, false).contains("%1$@") &&
        placeholderSet(counted.plural, false).contains("%1$@")) {
      EXPECT_EQ(chineseOf(counted.singular), chineseOf(counted.plural)) << "Chinese has no plural forms";
    }
    std::vector<std::string> further;
    for (const auto& placeholder : placeholderSet(counted.plural + counted.singular, true))
      further.push_back("<" + placeholder.substr(1, placeholder.size() - 3) + ">");
    std::sort(further.begin(), further.end());
    const auto filled = [&further](std::string_view format, long long count) {
      std::vector<std::string_view> arguments;
      const std::string number = std::to_string(count);
      arguments.push_back(number);
      for (const auto& text : further) arguments.push_back(text);
      return detail::formatPositional(format, arguments);
    };
    for (const long long count : {0LL, 1LL, 2LL}) {
      const std::string_view form = count == 1 ? counted.singular : counted.plural;
      {
        const LanguageScope english(Language::english);
        EXPECT_EQ(trCount(count, counted.singular, counted.plural, further), filled(englishOf(form), count))
            << count;
      }
      const LanguageScope chinese(Language::simplifiedChinese);
      EXPECT_EQ(trCount(count, counted.singular, counted.plural, further), filled(chineseOf(form), count))
          << count;
    }
  }
}

TEST(TrCount, PicksTheFormByTheCountAndFillsFurtherTexts) {
  const LanguageScope english(Language::english);
  EXPECT_EQ(trCount(1, "%1$@ session", "%1$@ sessions"), "1 session");
  EXPECT_EQ(trCount(0, "%1$@ session", "%1$@ sessions"), "0 sessions");
  EXPECT_EQ(trCount(2, "%1$@ session", "%1$@ sessions"), "2 sessions");
  EXPECT_EQ(trCount(-1, "%1$@ session", "%1$@ sessions"), "-1 sessions");
  EXPECT_EQ(trCount(3, "keeping %1$@ recent session, %2$@ in use",
                    "keeping %1$@ recent sessions, %2$@ in use", {"2"}),
            "keeping 3 recent sessions, 2 in use");
  EXPECT_EQ(trCount(5, "%1$@ tab in %2$@", "%1$@ tabs in %2$@", {trCount(1, "%1$@ window", "%1$@ windows")}),
            "5 tabs in 1 window");
  const LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(trCount(5, "%1$@ tab in %2$@", "%1$@ tabs in %2$@", {trCount(1, "%1$@ window", "%1$@ windows")}),
            "1 个窗口里共 5 个标签页");
}

}  // namespace
}  // namespace ostrel
