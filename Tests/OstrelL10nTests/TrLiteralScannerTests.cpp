/*
 * Checks the literal scanner on small C++ samples, then turns it on the project's own sources. The
 * samples cover forms that must be found, forms that must be skipped, and the counted and marked
 * forms that scanSourceTexts sorts into lists. A helper compares the found texts with the Chinese
 * catalogue; one test gives it a sample with two deliberate mismatches, and the last gives it the
 * Sources tree. A tr text with neither a row nor a listed exception therefore fails here.
 */
#include "OstrelL10n/ZhHans.h"
#include "Support/BuildPaths.h"
#include "Support/SourceTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace ostrel {
namespace {

// Texts the code passes to `tr` on purpose without a catalogue row. Keep this short: every entry is
// a text a Chinese user sees in English.
const std::set<std::string, std::less<>> kNotInCatalogue = {};

// The literals that are neither catalogue keys nor listed exceptions, as "file:line: text".
std::vector<std::string> drifted(const std::vector<SourceLiteral>& translated) {
  std::vector<std::string> problems;
  for (const auto& literal : translated) {
    // The text must match a key exactly, so editing one space or full stop in a tr call is enough
    // to lose its row.
    if (zhHans().lookup(literal.text) || kNotInCatalogue.contains(literal.text)) continue;
    problems.push_back(literal.file + ":" + std::to_string(literal.line) + ": \"" + literal.text + "\"");
  }
  return problems;
}

TEST(TrLiteralScanner, FindsCallsAndDecodesTheirLiterals) {
  const std::string_view source = R"src(
auto a = tr("Plain");
auto b = ostrel::tr("Say \"hi\" \\ now\n", name);
auto c = tr(
    "Two "
    "parts %1$@", count);
auto d = tr(R"x(raw "quoted")x");
auto e = tr("caf\xc3\xa9 \u2026");
)src";
  const auto found = findTrLiterals(source);
  // An assertion that stops the test, because the indexing below would run past the end if fewer
  // were found.
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].text, "Plain");
  EXPECT_EQ(found[0].line, 2u);
  EXPECT_EQ(found[1].text, "Say \"hi\" \\ now\n");
  EXPECT_EQ(found[2].text, "Two parts %1$@");
  EXPECT_EQ(found[2].line, 4u);
  EXPECT_EQ(found[3].text, "raw \"quoted\"");
  EXPECT_EQ(found[4].text, "café …");
}

TEST(TrLiteralScanner, IgnoresWhatIsNotACallWithALiteral) {
  // The lone quote in '"' and the separator in 1'000 come before the one real call on purpose: if
  // either opened a literal, that call would be lost.
  const std::string_view source = R"src(
// tr("in a line comment")
/* tr("in a block comment") */
auto s = "tr(\"inside a string\")";
auto r = R"(tr("inside a raw string"))";
auto c = '"'; auto n = 1'000; auto q = tr("after quotes");
auto v = tr(variable);
auto p = tr("joined" + suffix);
auto m = mytr("other function");
auto w = tr_count("other name");
)src";
  const auto found = findTrLiterals(source);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "after quotes");
}

TEST(TrLiteralScanner, ReadsCountedFormsMarksAndEveryLiteral) {
  // The counts contain commas and nested parentheses, which must not be taken for the end of the
  // first argument. The call with a variable as its singular form is not a counted pair, yet its
  // plural still belongs to the literals.
  const std::string_view source = R"src(
auto a = trCount(static_cast<long long>(items.size()), "%1$@ item", "%1$@ items");
auto b = trCount(std::max(n, f(1, 2)), "%1$@ file in %2$@",
                 "%1$@ files "
                 "in %2$@", {where});
auto c = trCount(n, singular, "%1$@ things");
auto d = tr(otherDesktopOnly("Open Login Items settings"));
const Row rows[] = {{"id", otherDesktopOnly("Apple Intelligence models")}, {"other", "Plain row"}};
// trCount(1, "in a comment", "in comments")
)src";
  const auto found = scanSourceTexts(source);
  ASSERT_EQ(found.counted.size(), 2u);
  EXPECT_EQ(found.counted[0].singular, "%1$@ item");
  EXPECT_EQ(found.counted[0].plural, "%1$@ items");
  EXPECT_EQ(found.counted[0].line, 2u);
  EXPECT_EQ(found.counted[1].singular, "%1$@ file in %2$@");
  EXPECT_EQ(found.counted[1].plural, "%1$@ files in %2$@");
  std::vector<std::string> translated;
  // Both forms of a counted pair appear here in source order. A marked text is included where tr
  // takes it, but the marked one in the table is not.
  for (const auto& literal : found.translated) translated.push_back(literal.text);
  EXPECT_EQ(translated, (std::vector<std::string>{"%1$@ item", "%1$@ items", "%1$@ file in %2$@",
                                                  "%1$@ files in %2$@", "Open Login Items settings"}));
  std::vector<std::string> marked;
  for (const auto& literal : found.otherDesktop) marked.push_back(literal.text);
  EXPECT_EQ(marked, (std::vector<std::string>{"Open Login Items settings", "Apple Intelligence models"}));
  std::set<std::string> literals;
  for (const auto& literal : found.literals) literals.insert(literal.text);
  for (const char* text :
       {"%1$@ things", "id", "Plain row", "Apple Intelligence models", "%1$@ files in %2$@"})
    EXPECT_TRUE(literals.contains(text)) << text;
  EXPECT_FALSE(literals.contains("in a comment"));
  EXPECT_FALSE(literals.contains("%1$@ files ")) << "adjacent literals are one text";
}

TEST(TrLiteralScanner, ReportsADriftFromTheCatalogue) {
  const std::string_view source = R"src(
auto ok = tr("Removes %1$@ from %2$@. The file is backed up first.", a, b);
auto space = tr("Removes %1$@ from %2$@. The file is backed up first. ", a, b);
auto typo = tr("Removes %1$@ from %2$@. The file is backed up first", a, b);
)src";
  auto translated = findTrLiterals(source);
  for (auto& literal : translated) literal.file = "Sample.cpp";
  const auto problems = drifted(translated);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "Sample.cpp:3: \"Removes %1$@ from %2$@. The file is backed up first. \"");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(problems[1].rfind("Sample.cpp:4:", 0), 0u);
}

TEST(TrLiteralScanner, EveryTextTheSourcesTranslateIsACatalogueKey) {
  const auto sources = scanSourceTree(std::filesystem::path(OSTREL_SOURCE_DIR) / "Sources");
  // Without a lower bound, a wrong source path would yield no texts and the loop below would pass
  // having checked nothing.
  ASSERT_GT(sources.translated.size(), 1000u)
      << "the sources under " << OSTREL_SOURCE_DIR << " were not read";
  // ADD_FAILURE does not stop the test, so one run lists every mismatch with its file and line.
  for (const auto& problem : drifted(sources.translated)) ADD_FAILURE() << "not a catalogue key: " << problem;
}

}  // namespace
}  // namespace ostrel
