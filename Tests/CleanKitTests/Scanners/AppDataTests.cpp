/*
 * Checks how AppData reports large chat data that the user has to clear inside the app itself. The
 * fixture creates only empty folders, and a callback passed to scan() supplies their sizes, so
 * gigabytes can be tested without writing them. The results carry a hint but no paths, which keeps
 * them from being cleaned.
 */
#include "CleanKit/Scanners/AppData.h"

#include "ScanHome.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace ostrel {
namespace {

using testing::ScanHome;

TEST(AppData, LargeChatDataIsReportedWithTheMenuPathThatClearsIt) {
  ScanHome fixture;
  const std::string support = fixture.home + "/Library/Application Support/";
  const std::string containers = fixture.home + "/Library/Containers/";
  fixture.folder("Library/Application Support/Feishu");
  fixture.folder("Library/Containers/com.bytedance.macos.feishu");
  fixture.folder("Library/Containers/com.electron.lark");
  fixture.folder("Library/Containers/com.tencent.WeWorkMac");
  fixture.folder("Library/Containers/com.tencent.xinWeChat");
  fixture.folder("Library/Containers/com.tencent.xinWeChat.2");
  fixture.folder("Library/Containers/com.tencent.xinWeChat.small");
  fixture.folder("Library/Application Support/discord");
  // The sizes sit around a limit of 1,000,000,000 bytes. The three Lark and Feishu folders reach
  // it only together (400 + 300 + 300 million), WeCom meets it exactly, and com.tencent.xinWeChat
  // misses it by one byte.
  const std::map<std::string, std::int64_t> sizes = {
      {support + "Feishu", 400'000'000},
      {containers + "com.bytedance.macos.feishu", 300'000'000},
      {containers + "com.electron.lark", 300'000'000},
      {containers + "com.tencent.WeWorkMac", 1'000'000'000},
      {containers + "com.tencent.xinWeChat", 999'999'999},
      {containers + "com.tencent.xinWeChat.2", 3'000'000'000},
      {containers + "com.tencent.xinWeChat.small", 10},
      {support + "discord", 5},
  };
  std::mutex lock;
  std::vector<std::string> measured;
  const auto items = AppData::scan(fixture.context(), [&](const std::string& path) {
    // The lock lets the callback be called from several threads at once.
    std::lock_guard guard(lock);
    measured.push_back(path);
    TreeSize size;
    // at() throws for a path that is not in the table, so measuring an unexpected folder cannot go
    // unnoticed.
    size.bytes = sizes.at(path);
    return size;
  });
  EXPECT_EQ(measured.size(), sizes.size());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "app-data/lark");
  EXPECT_EQ(items[0].title, "Lark / Feishu data");
  EXPECT_EQ(items[0].detail, "~/Library/Application Support/Feishu and 2 more");
  EXPECT_EQ(items[0].bytes, 1'000'000'000);
  EXPECT_EQ(items[1].id, "app-data/wecom");
  EXPECT_EQ(items[1].detail, "~/Library/Containers/com.tencent.WeWorkMac");
  EXPECT_EQ(items[1].hint, "in WeCom: Settings → Storage → Clear");
  EXPECT_EQ(items[1].note, "chat history and media; Ostrel does not delete it");
  EXPECT_EQ(items[2].id, "app-data/com.tencent.xinWeChat.2");
  EXPECT_EQ(items[2].title, "Extra WeChat sandbox · com.tencent.xinWeChat.2");
  for (const CleanItem& item : items) {
    EXPECT_TRUE(item.paths.empty());
    EXPECT_FALSE(item.cleanable());
    EXPECT_EQ(item.category, CleanCategory::system);
  }

  // The override outlives the scan, so it is set back to English at the end; otherwise later tests
  // in this process would see Chinese text.
  L10n::setOverride(Language::simplifiedChinese);
  const auto translated = AppData::scan(fixture.context(), [&](const std::string& path) {
    TreeSize size;
    size.bytes = sizes.at(path);
    return size;
  });
  EXPECT_EQ(translated[1].hint, tr("in %1$@: %2$@", "WeCom", tr("Settings → Storage → Clear")));
  EXPECT_NE(translated[1].hint, items[1].hint);
  L10n::setOverride(Language::english);
}

TEST(AppData, ACancelledScanMeasuresNothing) {
  ScanHome fixture;
  // The folder must exist, or the scan would have nothing to measure even without the
  // cancellation.
  fixture.allocate("Library/Application Support/Slack/blob", 4096);
  auto token = std::make_shared<ScanCancellation>();
  token->cancel();
  // Ties the cancelled token to this thread for as long as the binding lives, so it has to be made
  // before the scan starts.
  const ScanCancellation::Binding binding(token);
  bool asked = false;
  EXPECT_TRUE(AppData::scan(fixture.context(), [&](const std::string&) {
                asked = true;
                return TreeSize{};
              }).empty());
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace ostrel
