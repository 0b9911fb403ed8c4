#include "OstrelL10n/Catalogue.h"
#include "OstrelL10n/EnglishWording.h"
#include "OstrelL10n/ZhHans.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The placeholders of a text: how often each "%N$@" occurs, with "%%" counted under "%%".
std::map<std::string, int> placeholdersOf(std::string_view text) {
  std::map<std::string, int> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++found["%%"];
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j > i + 1 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@') {
      ++found[std::string(text.substr(i, j + 2 - i))];
      i = j + 1;
    } else {
      ++found["stray %"];
    }
  }
  return found;
}

TEST(Catalogue, LooksUpExactKeysOnly) {
  const Catalogue catalogue(
      {{"Memory usage", "内存占用"}, {"agent’s settings", "agent 的设置"}, {"Wait…", "请稍候…"}});
  EXPECT_EQ(catalogue.lookup("Memory usage"), "内存占用");
  EXPECT_EQ(catalogue.lookup("agent’s settings"), "agent 的设置");
  for (const char* near :
       {"Memory usage ", " Memory usage", "memory usage", "agent's settings", "Wait...", ""}) {
    EXPECT_EQ(catalogue.lookup(near), std::nullopt) << near;
  }
}

TEST(Catalogue, FindsCanonicallyEquivalentSpellings) {
  const Catalogue catalogue(std::vector<CatalogueRow>{{"Caf\u00e9 menu", "咖啡馆菜单"}});
  EXPECT_EQ(catalogue.lookup("Cafe\u0301 menu"), "咖啡馆菜单");
  EXPECT_EQ(catalogue.lookup("Cafe menu"), std::nullopt);
  EXPECT_EQ(catalogue.lookup("Caf\xff menu"), std::nullopt) << "malformed UTF-8 simply misses";
}

TEST(Catalogue, ParsesTableLinesByteForByte) {
  const auto rows = parseCatalogueTable(
      ", \t，\nMove these %1$@ items to the Trash? [y/N] \t把这 %1$@ 项移到废纸篓？[y/N] \na\\nb\tc\\nd\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, ", ");
  EXPECT_EQ(rows[0].translation, "，");
  EXPECT_EQ(rows[1].key, "Move these %1$@ items to the Trash? [y/N] ");
  EXPECT_EQ(rows[1].translation, "把这 %1$@ 项移到废纸篓？[y/N] ");
  EXPECT_EQ(rows[2].key, "a\\nb");
  EXPECT_EQ(parseCatalogueTable("a\tb").size(), 1u) << "the final newline is optional";
}

TEST(CatalogueDeathTest, FaultyDataStopsTheProgram) {
  EXPECT_DEATH(Catalogue({{"Same", "一"}, {"Other", "二"}, {"Same", "三"}}), "key occurs twice: Same");
  EXPECT_DEATH(parseCatalogueTable("no tab here\n"), "exactly one tab");
  EXPECT_DEATH(parseCatalogueTable("a\tb\tc\n"), "exactly one tab");
  EXPECT_DEATH(parseCatalogueTable("a\tb\r\n"), "carriage return");
  EXPECT_DEATH(parseCatalogueTable("a\tb\n\nc\td\n"), "exactly one tab");
  EXPECT_DEATH(parseCatalogueTable("\tb\n"), "empty key");
}

TEST(ZhHans, HoldsEveryRowOnceWithComposedKeys) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(zhHans().rows().size(), 1296u);
  std::set<std::string_view> keys;
  for (const auto& row : zhHans().rows()) {
    EXPECT_TRUE(keys.insert(row.key).second) << "twice: " << row.key;
    EXPECT_EQ(zhHans().lookup(row.key), row.translation) << row.key;
    const auto key =
        icu::UnicodeString::fromUTF8(icu::StringPiece(row.key.data(), static_cast<int32_t>(row.key.size())));
    EXPECT_TRUE(nfc->isNormalized(key, status)) << "not composed: " << row.key;
  }
}

TEST(ZhHans, KeysKeepTheirExactTypography) {
  const char* keys[] = {
      "Memory usage",
      ", ",
      "; ",
      "Move these %1$@ items to the Trash? [y/N] ",
      "start SKILL.md with ---\\nname: %1$@\\ndescription: …\\n---",
      "ostrel-aide is installed, but disabled in the agent’s plugin settings.",
      "%1$@× · %2$@ · %3$@%% CPU",
      "Scan stopped — showing what was found so far.",
      "In Login Items & Extensions, under Allow in the Background, switch on Ostrel. It may be grouped under "
      "its developer, TAVERNE — click ⓘ to see it. Ostrel carries on by itself as soon as it is on.",
  };
  for (const char* key : keys) {
    const auto translation = zhHans().lookup(key);
    ASSERT_TRUE(translation.has_value()) << key;
    EXPECT_FALSE(translation->empty()) << key;
  }
  EXPECT_EQ(zhHans().lookup("Memory usage"), "内存使用情况");
  EXPECT_EQ(zhHans().lookup("Move these %1$@ items to the Trash? [y/N] "), "将这 %1$@ 项移到废纸篓？[y/N] ");
  for (const char* miss : {"Memory usage ", ",", "Stopping check...",
                           "ostrel-aide is installed, but disabled in "
                           "the agent's plugin settings.",
                           "start SKILL.md with ---\nname: %1$@\ndescription: …\n---"}) {
    EXPECT_EQ(zhHans().lookup(miss), std::nullopt) << miss;
  }
}

TEST(ZhHans, EveryTranslationKeepsItsKeysPlaceholders) {
  for (const auto& row : zhHans().rows()) {
    EXPECT_EQ(placeholdersOf(row.translation), placeholdersOf(row.key)) << row.key << "\n" << row.translation;
  }
}

TEST(ZhHans, PlaceholderCheckSeesWhatDiffers) {
  EXPECT_NE(placeholdersOf("%1$@ of %2$@"), placeholdersOf("%1$@ 的 %1$@"));
  EXPECT_NE(placeholdersOf("%1$@%%"), placeholdersOf("%1$@%"));
  EXPECT_NE(placeholdersOf("%1$@ %1$@"), placeholdersOf("%1$@"));
  EXPECT_EQ(placeholdersOf("%1$@ in %2$@"), placeholdersOf("%2$@ 里的 %1$@"));
}

TEST(ZhHans, ReorderedRowPutsTheSecondArgumentFirst) {
  const auto translation = zhHans().lookup("No notable growth in %1$@ comparable pages over %2$@ s.");
  ASSERT_TRUE(translation.has_value());
  EXPECT_EQ(*translation, "%2$@ 秒内，%1$@ 个可比较页面未发现明显增长。");
  EXPECT_LT(translation->find("%2$@"), translation->find("%1$@"));
}

TEST(EnglishWording, EveryRowRewordsACatalogueKeyWithTheSamePlaceholders) {
  ASSERT_FALSE(englishWording().rows().empty());
  for (const auto& row : englishWording().rows()) {
    EXPECT_TRUE(zhHans().lookup(row.key).has_value()) << "no catalogue key: " << row.key;
    EXPECT_NE(row.translation, row.key);
    EXPECT_EQ(placeholdersOf(row.translation), placeholdersOf(row.key)) << row.key << "\n" << row.translation;
  }
}

// Whether `text` names the other desktop: its name, file manager, dock, settings app, search, disk
// tool or command key, in English or in the Chinese catalogue's words for them. "Mac" and "Dock"
// count as words only ("Machine" and "Docker" do not).
bool namesTheOtherDesktop(std::string_view text) {
  for (std::string_view word : {"macOS", "Finder", "System Settings", "Spotlight", "Disk Utility", "APFS",
                                "Time Machine", "Apple", "Login Items", "Full Disk Access", "app bundle", "⌘",
                                "访达", "程序坞", "系统设置", "磁盘工具", "刘海"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  for (std::string_view word : {"Mac", "Dock"}) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      const auto after = at + word.size();
      if (after == text.size() || !std::isalpha(static_cast<unsigned char>(text[after]))) return true;
    }
  }
  return false;
}

TEST(EnglishWording, TextsAboutTheOtherDesktopAreRewordedInBothLanguagesOrKeptOnPurpose) {
  // Kept as written: texts this system never shows (the other desktop's approvals, assets, snapshots
  // and system apps, and rows no view uses), and the two that are true here as well (the simulated
  // machine's chip, the application folder the build lays out).
  const std::vector<std::string_view> kept = {
      "Launch at login is waiting for macOS approval.",
      "Open Login Items settings",
      "Notifications are disabled in macOS.",
      "Safety: fans go back to Auto while the CPU/GPU stays above",
      "Allow Ostrel's helper in System Settings",
      "ostrel-helper not found inside the app bundle",
      "%1$@ location needs Full Disk Access.",
      "%1$@ locations need Full Disk Access.",
      "copies macOS made to check a running app",
      "Apple Intelligence models",
      "Apple Intelligence image models",
      "Apple Intelligence model updates",
      "Downloaded macOS update",
      "System Settings → Apple Intelligence & Siri: turn off",
      "System Settings → General → Language & Region",
      "System Settings → Apple Intelligence & Siri: remove voices",
      "install or skip the pending macOS update",
      "%1$@ local snapshots, APFS metadata",
      "Apple downloads (Siri, dictation",
      "macOS downloads these when a feature needs them",
      "Nothing is slowing your Mac down right now",
      "Show in Dock",
      "Turn on Ostrel in System Settings",
      "In Login Items & Extensions",
      "macOS did not start it.",
      "Fan control uses a small helper that runs in the background",
      "Waiting for macOS…",
      "Your files, projects and tool folders, and macOS",
      "%1$@ more can be freed by macOS on demand",
      "It is asked to quit, the same as ⌘Q (it can save first), then opened again. Whatever",
      "nothing slowed the Mac down",
      "the Mac was struggling in",
      "part of macOS",
      "No data left behind by deleted apps (untouched for 30 days and unknown to Spotlight).",
  };
  std::set<std::string_view> keptUsed;
  for (const auto& row : zhHans().rows()) {
    if (!namesTheOtherDesktop(row.key)) continue;
    if (const auto words = englishWording().lookup(row.key)) {
      EXPECT_FALSE(namesTheOtherDesktop(*words)) << row.key << "\n" << *words;
      EXPECT_FALSE(namesTheOtherDesktop(row.translation)) << row.key << "\n" << row.translation;
      continue;
    }
    const auto found = std::find_if(kept.begin(), kept.end(), [&](std::string_view start) {
      return row.key.starts_with(start);
    });
    if (found == kept.end()) {
      ADD_FAILURE() << "about the other desktop, neither reworded nor kept: " << row.key;
    } else {
      keptUsed.insert(*found);
    }
  }
  for (std::string_view start : kept) EXPECT_TRUE(keptUsed.contains(start)) << "no such key: " << start;
  EXPECT_TRUE(namesTheOtherDesktop("Your Mac is busy"));
  EXPECT_TRUE(namesTheOtherDesktop("这台 Mac"));
  EXPECT_FALSE(namesTheOtherDesktop("Machine learning caches in Docker"));
}

}  // namespace
}  // namespace ostrel
