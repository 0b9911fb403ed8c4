/*
 * Exercises the sensors page: which readings a search finds, how the hits are grouped into titled
 * cards, and when the empty state, battery card and clear button appear. Most tests start from one
 * fixed machine without a battery and compare the card titles for a query. Search and titles both
 * depend on the language in force, so a LanguageScope comes first.
 */
#include "OstrelApp/Models/Views/SensorsPageRules.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

// Board stands before Memory here, while the cards put Memory first; that shows the order comes
// from the groups and not the snapshot.
Snapshot machine() {
  Snapshot s;
  s.temperatures = {{"TC0P", "CPU proximity", SensorGroup::cpu, 64.9, true},
                    {"TC1C", "CPU core 1", SensorGroup::cpu, 85.0, true},
                    {"hid:PMU tdie1", "PMU tdie1", SensorGroup::gpu, 50, true},
                    {"TB0T", "Power supply", SensorGroup::board, 40, true},
                    {"Tm0P", "Memory proximity", SensorGroup::memory, 84.9, true}};
  s.power = {{"PDTR", "System total", SensorGroup::other, 12.3456, true}};
  s.voltages = {{"VD0R", "DC in", SensorGroup::other, 20.1, true}};
  return s;
}

std::vector<std::string> titles(const std::vector<SensorsPageRules::Card>& cards) {
  std::vector<std::string> out;
  for (const auto& card : cards) out.push_back(card.title);
  return out;
}

TEST(SensorSearch, MatchesNameKeyGroupAndCategory) {
  LanguageScope english(Language::english);
  Reading gpu{"hid:PMU tdie1", "PMU tdie1", SensorGroup::gpu, 50, true};
  struct Row {
    const char* query;
    std::optional<std::string> category;
    bool matches;
  };
  // Blanks around the query are dropped and case is ignored, so an all-blank query matches like an
  // empty one. "gPu" is found through the group and "hid:" through the key. "pow" matches only
  // when the category is passed in, as nothing in the reading itself contains it.
  const Row rows[] = {
      {"", std::nullopt, true},     {"   ", std::nullopt, true},  {"gPu", std::nullopt, true},
      {"tdie", std::nullopt, true}, {"hid:", std::nullopt, true}, {"cpu", std::nullopt, false},
      {"pow", "Power", true},       {"pow", std::nullopt, false}, {" PMU \n", std::nullopt, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(SensorSearch::matches(gpu, row.query, row.category), row.matches) << row.query;

  // Opened while the English scope is still alive; the later one is in force from here. Group
  // names are searched only as they read in that language, so "board" no longer matches.
  LanguageScope chinese(Language::simplifiedChinese);
  Reading board{"TB0T", "Power supply", SensorGroup::board, 40, true};
  EXPECT_TRUE(SensorSearch::matches(board, "主板", std::nullopt));
  EXPECT_FALSE(SensorSearch::matches(board, "board", std::nullopt));
}

TEST(SensorsPage, CardsFollowGroupOrderWithHeadlineColours) {
  LanguageScope english(Language::english);
  auto cards = SensorsPageRules::cards(machine(), "", false);
  EXPECT_EQ(titles(cards), (std::vector<std::string>{"CPU", "GPU", "Memory", "Board", "Power", "Voltage"}));
  // The headline comes from the second CPU reading, so it can be red while the first row, at 64.9,
  // is green.
  EXPECT_EQ(cards[0].headline, "85°C");
  EXPECT_EQ(cards[0].color, Palette::red);
  EXPECT_EQ(cards[0].rows[0].name, "CPU proximity");  // snapshot order, not sorted
  EXPECT_EQ(cards[0].rows[0].color, Palette::green);
  EXPECT_EQ(cards[1].rows[0].key, "");  // HID keys are not shown
  // The memory reading is 84.9, just under the limit for red, although it would round to 85.
  EXPECT_EQ(cards[2].color, Palette::orange);
  // Power has two decimals and voltage three: 12.3456 becomes 12.35 and 20.1 becomes 20.100.
  EXPECT_EQ(cards[4].rows[0].value, "12.35 W");
  EXPECT_EQ(cards[4].color, Palette::yellow);
  EXPECT_FALSE(cards[4].headline);
  EXPECT_EQ(cards[5].rows[0].value, "20.100 V");
  EXPECT_EQ(SensorsPageRules::cards(machine(), "", true)[3].rows[0].value, "104°F");
}

TEST(SensorsPage, NamesReadInChineseAndAreFoundInEitherLanguage) {
  LanguageScope chinese(Language::simplifiedChinese);
  Snapshot s;
  s.temperatures = {{"TC0P", "CPU Proximity", SensorGroup::cpu, 60, true},
                    {"TB1T", "Battery Cell 1", SensorGroup::battery, 30, true}};
  const auto cards = SensorsPageRules::cards(s, "", false);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].rows[0].name, "CPU 附近");
  EXPECT_EQ(cards[1].rows[0].name, "电池电芯 1");
  // Sensor names, unlike group names, are searched both as translated and as the machine gives
  // them: the Chinese word finds the battery cell, the English one the CPU sensor.
  EXPECT_EQ(titles(SensorsPageRules::cards(s, "电芯", false)), (std::vector<std::string>{"电池"}));
  EXPECT_EQ(titles(SensorsPageRules::cards(s, "proximity", false)), (std::vector<std::string>{"CPU"}));
}

TEST(SensorsPage, SearchNarrowsEveryCardAndTheEmptyState) {
  LanguageScope english(Language::english);
  Snapshot s = machine();
  // Board is found through the name "Power supply", Power through its category, since "System
  // total" doesn't contain the word.
  EXPECT_EQ(titles(SensorsPageRules::cards(s, "power", false)), (std::vector<std::string>{"Board", "Power"}));
  EXPECT_EQ(titles(SensorsPageRules::cards(s, "TC1", false)), (std::vector<std::string>{"CPU"}));
  EXPECT_TRUE(SensorsPageRules::anythingMatches(s, "volt"));
  EXPECT_FALSE(SensorsPageRules::anythingMatches(s, "zzz"));
  EXPECT_TRUE(SensorsPageRules::cards(s, "zzz", false).empty());
  // An empty query doesn't bring up the battery card on a machine that has none.
  EXPECT_FALSE(SensorsPageRules::showsBattery(s, ""));
  s.battery = BatteryInfo{};
  // The battery has no cycle count set, so the match is on the card's wording and not on a value.
  EXPECT_TRUE(SensorsPageRules::anythingMatches(s, "cycle"));
  EXPECT_FALSE(SensorsPageRules::showsBattery(s, "zzz"));
  // With no readings at all, even the empty query matches nothing.
  EXPECT_FALSE(SensorsPageRules::anythingMatches(Snapshot{}, ""));
}

TEST(SensorsPage, RefreshLabelAndClearButton) {
  LanguageScope english(Language::english);
  EXPECT_EQ(SensorsPageRules::refreshLabel(3), "Refresh: 2 s");
  EXPECT_EQ(SensorsPageRules::refreshLabel(0.5), "Refresh: 0.5 s");
  // Without an interval the label falls back to 2 s.
  EXPECT_EQ(SensorsPageRules::refreshLabel(std::nullopt), "Refresh: 2 s");
  // Blanks narrow nothing in the search, but they are still text in the field, so the button to
  // clear them stays.
  EXPECT_TRUE(SensorsPageRules::showsClearButton("  "));
  EXPECT_FALSE(SensorsPageRules::showsClearButton(""));
}

}  // namespace
}  // namespace ostrel::testing
