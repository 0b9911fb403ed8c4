#pragma once

#include "CleanKit/FileSystem/TreeSize.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Scanners/ScanContext.h"

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The data of chat and work apps, reported and never removed: their history must be cleared from
// inside the app, so each item names the menu path that does it.
namespace AppData {

struct App {
  std::string id;
  std::string name;                       // not translated
  std::vector<std::string> paths;         // "~/...", or "$XDG_..." for Linux's folders
  std::vector<std::string> processNames;  // not consulted: the items are never blocked
  std::string howTo;                      // English menu path inside the app
};

// The nine apps, in order.
const std::vector<App>& apps();

// One report-only item per app whose data exceeds 999,999,999 bytes, then one per extra WeChat
// sandbox ("~/Library/Containers/com.tencent.xinWeChat<something>") of that size. The paths are
// measured four at a time, with `measure` (default: FS::size with the newest date), which may be
// called from several threads at once.
std::vector<CleanItem> scan(const ScanContext& ctx,
                            const std::function<TreeSize(const std::string&)>& measure = {});

}  // namespace AppData
}  // namespace ostrel
