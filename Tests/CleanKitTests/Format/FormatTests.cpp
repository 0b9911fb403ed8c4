/*
 * Pins the exact text that byte counts, memory sizes and ages turn into, and the day counts that
 * typed ages are read as. Most tests are tables of input and expected result, with rows sitting on
 * both sides of a limit where the unit or the precision changes. Ages carry words of the current
 * language, so their test runs under a fixture that sets English.
 */
#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "CleanKit/Format/ParseDays.h"
#include "OstrelL10n/L10n.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostrel {
namespace {

// The override outlives a single call, so the destructor clears it even when an assertion leaves
// the test early.
class English : public ::testing::Test {
 protected:
  English() { L10n::setOverride(Language::english); }
  ~English() override { L10n::setOverride(std::nullopt); }
};

TEST(ByteFormat, DecimalUnitsChosenBeforeRounding) {
  // The unrounded value decides both unit and precision: 99'960 is 99.96 KB, below 100, so it
  // keeps a decimal and reads 100.0, and 999'950 stays in KB as 1000 instead of becoming 1.0 MB.
  const std::vector<std::pair<std::int64_t, const char*>> rows = {
      {-5, "-5 B"},
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {99'960, "100.0 KB"},
      {150'000, "150 KB"},
      {999'950, "1000 KB"},
      {1'500'000, "1.5 MB"},
      {5'000'000'000'000'000, "5000 TB"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(ByteFormat::string(bytes), text) << bytes;
}

TEST(MemoryFormat, BinaryUnitsAndTheVariants) {
  EXPECT_EQ(MemoryFormat::string(std::uint64_t{0}), "0 B");
  EXPECT_EQ(MemoryFormat::string(std::uint64_t{1536}), "1.5 KiB");
  EXPECT_EQ(MemoryFormat::string(std::uint64_t{1023}), "1023 B");
  // A negative count of kibibytes becomes zero, while a negative floating-point count of mebibytes
  // keeps its sign.
  EXPECT_EQ(MemoryFormat::stringFromKibibytes(-3), "0 B");
  EXPECT_EQ(MemoryFormat::stringFromMebibytes(std::int64_t{2048}), "2.0 GiB");
  EXPECT_EQ(MemoryFormat::stringFromMebibytes(-1.5), "-1.5 MiB");
  EXPECT_EQ(MemoryFormat::stringFromMebibytes(INFINITY), "—");
  EXPECT_EQ(MemoryFormat::stringFromMebibytes(NAN), "—");
  EXPECT_EQ(MemoryFormat::stringFromKibibytes(1023), "1023 KiB");
  EXPECT_EQ(MemoryFormat::string(std::uint64_t{1024 * 1024 - 1}), "1024 KiB")
      << "unit chosen before rounding";
}

TEST_F(English, AgeSpansStepThroughTheUnits) {
  const Date now = IsoDate::fromSeconds(1'000'000'000);
  // Ages are cut down, not rounded: 3599 s is 59m. A month counts 30 days and a year 365, so 729
  // days give 24mo and 730 give 2y. The negative row is a date after now, which gets the smallest
  // age, 1m.
  const std::vector<std::pair<long long, const char*>> rows = {
      {0, "1m"},
      {59, "1m"},
      {-500, "1m"},
      {3599, "59m"},
      {3600, "1h"},
      {86'399, "23h"},
      {59 * 86'400, "59d"},
      {60 * 86'400, "2mo"},
      {729 * 86'400, "24mo"},
      {730 * 86'400, "2y"},
  };
  for (const auto& [seconds, text] : rows) {
    EXPECT_EQ(AgeFormat::span(now - std::chrono::seconds(seconds), now), text) << seconds;
  }
  EXPECT_EQ(AgeFormat::string(now - std::chrono::hours(3), now), "3h ago");
  EXPECT_EQ(AgeFormat::string(std::nullopt, now), "");
  // Dates no clock gives: far in the future, or not a number.
  EXPECT_EQ(AgeFormat::span(dateFromSeconds(1e300), now), "1m");
  EXPECT_EQ(AgeFormat::span(dateFromSeconds(std::nan("")), now), "1m");
}

TEST(ParseDays, UnitsSignsAndRejections) {
  // Spaces and tabs around the text are dropped, but a newline or an inner space rejects it. In
  // the long row the number fits 64 bits and its product with 365 does not, so the result is empty
  // and not a wrapped value.
  const std::vector<std::pair<const char*, std::optional<long long>>> rows = {
      {" 30D\t", 30},
      {"2w", 14},
      {"3m", 90},
      {"1y", 365},
      {"45", 45},
      {"+5d", 5},
      {"0", 0},
      {"-1d", std::nullopt},
      {"1.5w", std::nullopt},
      {"3 d", std::nullopt},
      {"d", std::nullopt},
      {"", std::nullopt},
      {"10h", std::nullopt},
      {"x5", std::nullopt},
      {"99999999999999999y", std::nullopt},
      {"30\n", std::nullopt},
  };
  for (const auto& [text, days] : rows) EXPECT_EQ(parseDays(text), days) << '"' << text << '"';
}

}  // namespace
}  // namespace ostrel
