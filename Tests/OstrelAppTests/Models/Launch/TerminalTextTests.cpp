/*
 * Checks how text is measured and wrapped for a terminal, using tables of inputs and expected
 * results. The wrapping test also measures its lines with the column count that the first test
 * pins down, so a counting error can surface in both.
 */
#include "OstrelApp/Models/Launch/TerminalText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(TerminalText, CountsTheColumnsATerminalGivesEachCharacter) {
  // Widths are columns, not bytes: the accented "e" is three bytes long but takes one column.
  const std::pair<std::string, std::size_t> rows[] = {
      {"", 0},
      {"--main", 6},
      {"用法：Ostrel", 12},   // two wide characters and a full-width colon, then six
      {"“System”", 8},        // curly quotes are drawn narrow
      {"e\xcc\x81", 1},       // "e" and a combining accent
      {"\xff\xfe", 2},        // no UTF-8: a column a byte
  };
  for (const auto& [text, columns] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TerminalText::columns(text), columns);
  }
}

TEST(TerminalText, BreaksAtSpacesAndBetweenChineseCharactersButNotBeforePunctuation) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // Width is in columns. In the comma row 只打开主 fills all 8, but the comma may not start a line, so
  // 主 moves down with it: 6 columns, then 8.
  const Row rows[] = {
      {"fits", "the main window", 20, {"the main window"}},
      {"at spaces", "the main window alone", 10, {"the main", "window", "alone"}},
      {"runs of spaces are one", "a    b", 80, {"a b"}},
      {"only spaces", "   ", 10, {}},
      {"a hyphenated option stays whole", "unless --no-scan is given", 12, {"unless", "--no-scan is", "given"}},
      {"a word wider than the line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"Chinese breaks between characters", "只打开主窗口", 6, {"只打开", "主窗口"}},
      {"not before a full-width comma", "只打开主，窗口", 8, {"只打开", "主，窗口"}},
      {"not after an opening bracket", "显示（home）页面", 10, {"显示", "（home）页", "面"}},
      {"Latin inside Chinese stays whole", "指定 --no-scan 时不扫描", 14, {"指定 --no-scan", "时不扫描"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto lines = TerminalText::wrap(row.text, row.width);
    EXPECT_EQ(lines, row.lines);
    // Holds for a new row only if its width is at least 2 wherever the text has a wide character.
    for (const auto& line : lines) EXPECT_LE(TerminalText::columns(line), row.width) << line;
  }
}

}  // namespace
}  // namespace ostrel
