/*
 * Finds the folders that known chat and work apps keep under the home, adds up their sizes and
 * turns the large ones into items for review. The scan first gathers the existing paths into one
 * flat list, app folders before extra WeChat sandboxes, then measures that list on a small queue.
 * Each result goes back to the slot of its path, and a map from path to size feeds the two loops
 * that build the items. Items come out in table order, with the sandboxes last.
 */
#include "CleanKit/Scanners/AppData.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Files/OwnMounts.h"

#include <map>
#include <memory>
#include <mutex>

namespace ostrel::AppData {
namespace {

// Both loops skip sizes up to and including this value, so 1,000,000,000 bytes is the smallest
// size reported.
constexpr std::int64_t threshold = 999'999'999;

// Sets no paths and no commands: the item carries only text and figures, and the identity and
// Trash passes of DiskScanner::scan skip an item whose paths are empty.
CleanItem reportOnly(std::string id, std::string title, std::string detail, const TreeSize& size,
                     std::string note, std::string hint) {
  CleanItem item;
  item.id = std::move(id);
  item.category = CleanCategory::system;
  item.title = std::move(title);
  item.detail = std::move(detail);
  item.safety = Safety::review;
  item.bytes = size.bytes;
  item.files = size.files;
  item.lastUsed = size.newest;
  item.note = std::move(note);
  item.hint = std::move(hint);
  return item;
}

}  // namespace

// The table is built on the first call and lives until the program ends, which lets scan keep
// plain pointers to its entries.
const std::vector<App>& apps() {
  static const std::vector<App> table = {
      {"lark",
       "Lark / Feishu",
       {"~/Library/Application Support/LarkInternational", "~/Library/Application Support/Feishu",
        "~/Library/Containers/com.bytedance.macos.feishu", "~/Library/Containers/com.electron.lark"},
       {"Lark", "Feishu"},
       "Settings → General → Storage → Clear cache"},
      {"wechat",
       "WeChat",
       {"~/Library/Containers/com.tencent.xinWeChat"},
       {"WeChat"},
       "Settings → Storage → Manage"},
      {"whatsapp",
       "WhatsApp",
       {"~/Library/Group Containers/group.net.whatsapp.WhatsApp.shared"},
       {"WhatsApp"},
       "Settings → Storage → Manage storage"},
      {"telegram",
       "Telegram",
       {"~/Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram",
        "~/Library/Containers/ru.keepcoder.Telegram", "$XDG_DATA_HOME/TelegramDesktop"},
       {"Telegram"},
       "Settings → Data and Storage → Storage Usage → Clear"},
      {"slack",
       "Slack",
       {"~/Library/Containers/com.tinyspeck.slackmacgap", "~/Library/Application Support/Slack",
        "$XDG_CONFIG_HOME/Slack"},
       {"Slack"},
       "Help → Troubleshooting → Clear Cache and Restart"},
      {"discord",
       "Discord",
       {"~/Library/Application Support/discord", "$XDG_CONFIG_HOME/discord"},
       {"Discord"},
       "quit Discord; its cache is rebuilt"},
      {"qq", "QQ", {"~/Library/Containers/com.tencent.qq"}, {"QQ"}, "Settings → Storage → Clear"},
      {"wecom",
       "WeCom",
       {"~/Library/Containers/com.tencent.WeWorkMac"},
       {"企业微信", "WeCom"},
       "Settings → Storage → Clear"},
      {"dingtalk",
       "DingTalk",
       {"~/Library/Containers/com.alibaba.DingTalkMac", "~/Library/Application Support/DingTalkMac"},
       {"DingTalk"},
       "Settings → General → Clear cache"},
  };
  return table;
}

std::vector<CleanItem> scan(const ScanContext& ctx,
                            const std::function<TreeSize(const std::string&)>& measure) {
  const std::string& home = ctx.options.home;
  std::vector<std::pair<const App*, std::vector<std::string>>> present;
  // The position of a path here is its slot in sizes, so nothing may be added or reordered once
  // the queue starts.
  std::vector<std::string> measured;
  for (const App& app : apps()) {
    std::vector<std::string> existing;
    for (const std::string& path : app.paths) {
      const std::string full = FS::expand(path, home);
      // Paths that don't exist are dropped here, so they count neither in the total nor in the
      // "more" figure of the detail.
      if (FS::exists(full)) existing.push_back(full);
    }
    if (existing.empty()) continue;
    // Copied before the next statement moves existing away.
    measured.insert(measured.end(), existing.begin(), existing.end());
    present.emplace_back(&app, std::move(existing));
  }
  std::vector<std::string> sandboxes;
  for (const std::string& container : FS::children(FS::expand("~/Library/Containers", home))) {
    const std::string name = PathText::lastComponent(container);
    // The exact name is left out because the WeChat entry of the table already covers it;
    // "com.tencent.xinWeChat2" would be taken, and reported apart from the app.
    if (name.starts_with("com.tencent.xinWeChat") && name != "com.tencent.xinWeChat")
      sandboxes.push_back(container);
  }
  measured.insert(measured.end(), sandboxes.begin(), sandboxes.end());

  // Sized in full up front, so that workers only assign to their own slot and the vector never
  // reallocates under them.
  std::vector<TreeSize> sizes(measured.size());
  {
    std::mutex lock;
    // The token and the mount reading are fetched on the calling thread and bound again inside
    // each operation, which runs on a thread of this queue.
    const std::shared_ptr<ScanCancellation> token = ScanCancellation::current();
    const std::shared_ptr<const OwnMounts::Reading> mounts = OwnMounts::shared();
    OperationQueue queue(4, ctx.options.lowPriority ? OperationQueue::QualityOfService::background
                                                    : OperationQueue::QualityOfService::userInitiated);
    for (size_t slot = 0; slot < measured.size(); ++slot) {
      // The slot is captured by value because the loop goes on changing it; the lists, the lock
      // and measure are captured by reference and must outlive the queue's work.
      queue.add([&, slot, token, mounts] {
        const ScanCancellation::Binding binding(token);
        const OwnMounts::Sharing sharing(mounts);
        // A skipped slot keeps its default size, so totals may be too low after a cancel;
        // DiskScanner's Run::perform drops this job's items in that case.
        if (ScanCancellation::currentIsCancelled()) return;
        // Measured before the lock is taken, so that the walks can overlap and only the store is
        // serialized.
        const TreeSize size = measure ? measure(measured[slot]) : FS::size(measured[slot], true, nullptr);
        std::lock_guard guard(lock);
        sizes[slot] = size;
      });
    }
    // After this wait no operation writes to sizes any more, which is why it is read below without
    // the lock.
    queue.waitUntilAllOperationsAreFinished();
  }
  std::map<std::string, TreeSize> byPath;
  for (size_t slot = 0; slot < measured.size(); ++slot) byPath.emplace(measured[slot], sizes[slot]);

  std::vector<CleanItem> items;
  for (const auto& [app, existing] : present) {
    TreeSize total;
    for (const std::string& path : existing) total = total + byPath[path];
    // The sum decides, not the single folders: 600,000,000 and 500,000,000 bytes give
    // 1,100,000,000 and are reported, though neither folder would be alone.
    if (total.bytes <= threshold) continue;
    const std::string first = FS::tilde(existing.front(), home);
    // With three existing folders the detail shows the first and "2 more".
    const std::string detail =
        existing.size() == 1 ? first : tr("%1$@ and %2$@ more", first, std::to_string(existing.size() - 1));
    items.push_back(reportOnly("app-data/" + app->id, tr("%1$@ data", app->name), detail, total,
                               tr("chat history and media; Ostrel does not delete it"),
                               tr("in %1$@: %2$@", app->name, tr(app->howTo))));
  }
  for (const std::string& sandbox : sandboxes) {
    const TreeSize& size = byPath[sandbox];
    if (size.bytes <= threshold) continue;
    const std::string name = PathText::lastComponent(sandbox);
    items.push_back(reportOnly(
        "app-data/" + name, tr("Extra WeChat sandbox · %1$@", name), FS::tilde(sandbox, home), size,
        tr("a second WeChat container, usually made by an automation tool; remove it from that tool"),
        tr("remove it with the tool that created it")));
  }
  return items;
}

}  // namespace ostrel::AppData
