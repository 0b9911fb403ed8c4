#include "OstrelL10n/Catalogue.h"
#include "OstrelL10n/EnglishWording.h"
#include "OstrelL10n/ZhHans.h"
#include "Support/BuildPaths.h"
#include "Support/SourceTexts.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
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
  EXPECT_EQ(zhHans().rows().size(), 1536u);
  std::set<std::string_view> keys;
  for (const auto& row : zhHans().rows()) {
    EXPECT_TRUE(keys.insert(row.key).second) << "twice: " << row.key;
    EXPECT_EQ(zhHans().lookup(row.key), row.translation) << row.key;
    const auto key =
        icu::UnicodeString::fromUTF8(icu::StringPiece(row.key.data(), static_cast<int32_t>(row.key.size())));
    EXPECT_TRUE(nfc->isNormalized(key, status)) << "not composed: " << row.key;
  }
}

// A question in Chinese ends in the full-width "？", as every Chinese sentence takes full-width
// punctuation: an English key's "?" is never carried over.
TEST(ZhHans, AQuestionEndsInTheFullWidthQuestionMark) {
  int questions = 0;
  for (const auto& row : zhHans().rows()) {
    if (!row.key.ends_with('?')) continue;
    ++questions;
    EXPECT_TRUE(row.translation.ends_with("？")) << row.key << " → " << row.translation;
    EXPECT_EQ(row.translation.find('?'), std::string_view::npos) << row.key << " → " << row.translation;
  }
  EXPECT_GE(questions, 10) << "the confirmations' titles";
}

// A row that no source writes is a text the program never shows; kept, it would only hide that a
// text changed. Every key of both tables is a literal of the sources (a table of texts counts).
TEST(ZhHans, EveryKeyIsATextTheSourcesWrite) {
  const auto sources = scanSourceTree(std::filesystem::path(OSTREL_SOURCE_DIR) / "Sources");
  std::set<std::string_view> written;
  for (const auto& literal : sources.literals) written.insert(literal.text);
  ASSERT_GT(written.size(), 1000u) << "the sources under " << OSTREL_SOURCE_DIR << " were not read";
  for (const auto* table : {&zhHans(), &englishWording()}) {
    for (const auto& row : table->rows()) {
      if (!written.contains(row.key)) ADD_FAILURE() << "no source writes this key: " << row.key;
    }
  }
}

TEST(ZhHans, KeysKeepTheirExactTypography) {
  const char* keys[] = {
      "Memory usage",
      ", ",
      "; ",
      "Stopping check…",
      "start SKILL.md with ---\\nname: %1$@\\ndescription: …\\n---",
      "ostrel-aide is installed, but disabled in the agent’s plugin settings.",
      "%1$@× · %2$@ · %3$@%% CPU",
      ("%1$@ detached processes (parent exited; not managed by launchd), oldest started %2$@, %3$@ total — "
       "likely leaked by sessions that ended"),
  };
  for (const char* key : keys) {
    const auto translation = zhHans().lookup(key);
    ASSERT_TRUE(translation.has_value()) << key;
    EXPECT_FALSE(translation->empty()) << key;
  }
  EXPECT_EQ(zhHans().lookup("Memory usage"), "内存使用情况");
  EXPECT_EQ(zhHans().lookup("%1$@ tabs in %2$@"), "%2$@里共 %1$@ 个标签页");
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
  const auto translation = zhHans().lookup("Growth: %1$@ MiB over %2$@ s");
  ASSERT_TRUE(translation.has_value());
  EXPECT_EQ(*translation, "%2$@ 秒内增长 %1$@ MiB");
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

// One Chinese word for each thing the interface names, and the forms that mixed in beside it:
// words with a common Chinese form are written in Chinese ("应用" for apps, as Linux desktops and
// app stores write it, never "App" or "应用程序"); the AI tools' own terms keep the form their
// Chinese users read, capitalised as a name ("Agent", "Hook", "Skill"), never lower-case beside
// it. Inside a command, file name, path or page name ("journalctl", "/var/log/journal",
// "hooks.json", "cursor-agent", "agents[:<area>]") a word is not the interface's word and is left
// alone.
struct ChineseWord {
  const char* thing;
  std::vector<std::string_view> mixed;
};
const ChineseWord kChineseWords[] = {
    {"apps: 应用", {"App", "应用程序"}},
    {"workers: 工作进程", {"Worker", "worker", "Workers", "workers"}},
    {"the systemd journal: systemd 日志", {"journal", "Journal"}},
    {"command-line options: 选项", {"option", "Option", "options"}},
    {"agents: Agent", {"agent", "agents"}},
    {"hooks: Hook", {"hook", "hooks"}},
    {"skills: Skill", {"skill", "skills"}},
};

bool partOfAName(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("_-./~$@").find(c) != std::string_view::npos;
}

// Whether `text` holds `form` as a word of its own (a Latin form) or anywhere (a Chinese form).
bool holdsForm(std::string_view text, std::string_view form) {
  const bool latin = std::isalpha(static_cast<unsigned char>(form.front()));
  for (auto at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
    if (!latin) return true;
    const auto after = at + form.size();
    // A page or argument name goes on with "[" or ":" ("agents[:<area>]", "disk:projects").
    const bool nameGoesOn =
        after < text.size() && (partOfAName(text[after]) || text[after] == '[' || text[after] == ':');
    if ((at == 0 || !partOfAName(text[at - 1])) && !nameGoesOn) return true;
  }
  return false;
}

TEST(ZhHans, TheCheckForMixedWordsKnowsAWordFromANameOrPath) {
  const std::pair<const char*, bool> rows[] = {
      {"卸载 App", true},
      {"12 个 Worker", true},
      {"系统日志和 journal（/var/log）", true},
      {"用法：Ostrel [option …]", true},
      {"未找到 agent 项目", true},
      {"应用程序", true},
      {"删除 hook", true},
      {"卸载应用", false},
      {"AppImage 文件", false},
      {"journalctl --vacuum-size=1G", false},
      {"systemd 日志（/var/log/journal）", false},
      {"hooks/hooks.json 不是有效的 JSON", false},
      {"cursor-agent 旧版本", false},
      {"Agent 工作树", false},
      {"agents[:<area>]、apps[:leftovers]", false},
  };
  for (const auto& [text, mixed] : rows) {
    bool found = false;
    for (const auto& word : kChineseWords) {
      for (std::string_view form : word.mixed) found = found || holdsForm(text, form);
    }
    EXPECT_EQ(found, mixed) << text;
  }
}

// The Chinese interface calls each thing by one word; the forms that mixed in beside it are gone.
TEST(ZhHans, OneChineseWordForEachThing) {
  for (const auto& row : zhHans().rows()) {
    for (const auto& word : kChineseWords) {
      for (std::string_view form : word.mixed) {
        EXPECT_FALSE(holdsForm(row.translation, form))
            << "“" << form << "” where the interface says " << word.thing << ":\n"
            << row.key << "\n"
            << row.translation;
      }
    }
  }
}

// Whether `text` names another operating system's things: its name, file manager, dock, settings
// app and its panes, search, disk and backup tools, developer tools and their command, its log
// viewer's name for the app's window ("Console"), its memory categories ("Wired"), its window
// menu's Zoom and Hide items, keys, Trash word (Linux desktops say 回收站), its Movies folder or a
// `~/Library` place where no Linux place is named beside it. In English or in the Chinese
// catalogue's words for them. "Mac" and "Dock" count as words only ("Machine" and "Docker" do
// not); "Zoom" and "Wired" only as the whole text.
bool namesAnotherSystem(std::string_view text) {
  for (std::string_view word :
       {"macOS",        "Apple",       "Finder",          "System Settings", "Full Disk Access",
        "Siri",         "xcrun",       "Spotlight",       "Disk Utility",    "APFS",
        "Time Machine", "Login Items", "Software Update", "app bundle",      "⌘",
        "Xcode",        "Console",     "Hide Ostrel",     "~/Movies",        "访达",
        "程序坞",       "系统设置",    "完全磁盘访问",    "磁盘工具",        "刘海",
        "废纸篓",       "控制台",      "联动内存"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  // Words of everyday English elsewhere, the other system's only as a whole text.
  if (text == "Zoom" || text == "Wired") return true;
  for (std::string_view word : {"Mac", "Dock"}) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      const auto after = at + word.size();
      if (after == text.size() || !std::isalpha(static_cast<unsigned char>(text[after]))) return true;
    }
  }
  if (text.find("~/Library") != std::string_view::npos) {
    for (std::string_view place : {"~/.config", "~/.cache", "~/.local"}) {
      if (text.find(place) != std::string_view::npos) return false;
    }
    return true;
  }
  return false;
}

// Texts shown on this system that rightly name a `~/Library` place: the space overview's row of
// the folders in a `~/Library` the user made themselves, listed only when that folder exists.
const std::set<std::string_view> kNamesTheUsersOwnLibrary = {
    "Other Library folders (Mail, Messages, …)",
};

TEST(ThisSystemsWords, TheCheckKnowsAnotherSystemsThings) {
  const std::pair<const char*, bool> rows[] = {
      {"Your Mac is busy", true},
      {"这台 Mac", true},
      {"Show in Finder", true},
      {"移到废纸篓", true},
      {"Other folders in ~/Library", true},
      {"caches in ~/Library/Caches and ~/.cache", false},
      {"Machine learning caches in Docker", false},
      {"Simulated machine: %1$@", false},
      {"移到回收站", false},
      {"Xcode and simulators", true},
      {"Open Console", true},
      {"打开控制台", true},
      {"Wired", true},
      {"联动内存", true},
      {"Wired network", false},
      {"Zoom", true},
      {"Zoom in", false},
      {"Hide Ostrel", true},
      {"large files in ~/Movies", true},
      {"Open Ostrel", false},
      {"Maximize", false},
      {"Kernel", false},
  };
  for (const auto& [text, names] : rows) EXPECT_EQ(namesAnotherSystem(text), names) << text;
}

// No text this system can show, in either language, names another operating system's things.
// The texts only the other desktop's code paths show are marked there (`otherDesktopOnly`) at
// every literal of theirs; the simulated machine's profile (its model and chip) reaches texts as
// an argument, never as catalogue words.
TEST(ThisSystemsWords, NoTextShownHereNamesAnotherSystemsThings) {
  const auto sources = scanSourceTree(std::filesystem::path(OSTREL_SOURCE_DIR) / "Sources");
  ASSERT_FALSE(sources.literals.empty()) << "the sources under " << OSTREL_SOURCE_DIR << " were not read";
  std::map<std::string_view, int> written, marked;
  for (const auto& literal : sources.literals) ++written[literal.text];
  for (const auto& literal : sources.otherDesktop) ++marked[literal.text];
  for (const auto& row : zhHans().rows()) {
    const std::string_view english = englishWording().lookup(row.key).value_or(row.key);
    const bool names = namesAnotherSystem(english) || namesAnotherSystem(row.translation);
    const int marks = marked.contains(row.key) ? marked[row.key] : 0;
    if (marks > 0 && marks != written[row.key]) {
      ADD_FAILURE() << "marked for the other desktop at some of its literals only: " << row.key;
    } else if (marks > 0 && !names) {
      ADD_FAILURE() << "marked for the other desktop but speaks of this system: " << row.key;
    } else if (names && marks == 0 && !kNamesTheUsersOwnLibrary.contains(row.key)) {
      ADD_FAILURE() << "shown on this system but names another system's things: " << english << "\n"
                    << row.translation;
    }
  }
  for (std::string_view key : kNamesTheUsersOwnLibrary) {
    const auto translation = zhHans().lookup(key);
    EXPECT_TRUE(translation && namesAnotherSystem(englishWording().lookup(key).value_or(key)) &&
                !marked.contains(key))
        << "reworded or marked now, or gone; remove it from the list: " << key;
  }
}

}  // namespace
}  // namespace ostrel
