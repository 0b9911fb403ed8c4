#include "TrLiteralScanner.h"

#include "OstrelL10n/ZhHans.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace ostrel {
namespace {

// Texts the code passes to `tr` on purpose without a catalogue row. Keep this short: every entry is
// a text a Chinese user sees in English.
const std::set<std::string, std::less<>> kNotInCatalogue = {};

// The literals that are neither catalogue keys nor listed exceptions, as "file:line: text".
std::vector<std::string> drifted(const std::string& file, std::string_view source) {
  std::vector<std::string> problems;
  for (const auto& literal : findTrLiterals(source)) {
    if (zhHans().lookup(literal.text) || kNotInCatalogue.contains(literal.text)) continue;
    problems.push_back(file + ":" + std::to_string(literal.line) + ": \"" + literal.text + "\"");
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

TEST(TrLiteralScanner, ReportsADriftFromTheCatalogue) {
  const std::string_view source = R"src(
auto ok = tr("Removes %1$@ from %2$@. The file is backed up first.", a, b);
auto space = tr("Removes %1$@ from %2$@. The file is backed up first. ", a, b);
auto typo = tr("Removes %1$@ from %2$@. The file is backed up first", a, b);
)src";
  const auto problems = drifted("Sample.cpp", source);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "Sample.cpp:3: \"Removes %1$@ from %2$@. The file is backed up first. \"");
  EXPECT_EQ(problems[1].rfind("Sample.cpp:4:", 0), 0u);
}

TEST(TrLiteralScanner, EveryTextTheSourcesTranslateIsACatalogueKey) {
  namespace fs = std::filesystem;
  const std::set<std::string> extensions = {".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inl"};
  const fs::path sources = fs::path(OSTREL_SOURCE_DIR) / "Sources";
  std::size_t files = 0;
  std::vector<std::string> problems;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (!entry.is_regular_file() || !extensions.contains(entry.path().extension().string())) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    ASSERT_TRUE(in) << entry.path();
    std::stringstream content;
    content << in.rdbuf();
    const auto found = drifted(fs::relative(entry.path(), sources).string(), content.str());
    problems.insert(problems.end(), found.begin(), found.end());
    ++files;
  }
  ASSERT_GT(files, 0u) << "no source files under " << sources;
  for (const auto& problem : problems) ADD_FAILURE() << "not a catalogue key: " << problem;
}

}  // namespace
}  // namespace ostrel
