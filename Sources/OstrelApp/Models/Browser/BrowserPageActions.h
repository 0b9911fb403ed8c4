#pragma once

#include "CleanKit/Browser/BrowserCloseReading.h"
#include "CleanKit/Browser/Tab.h"
#include "CleanKit/Browser/TabCloseResult.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the browser pages model does to the world, one operation each, callable from any thread
// and blocking it: listing the tabs, closing tabs, a reading of the machine and the browser's
// memory, and the pause before the effect of a close is checked. `live()` is the real thing.
struct BrowserPageActions {
  // The browser's current tabs; none when they cannot be listed.
  std::function<std::optional<std::vector<ChromeInspector::Tab>>(const std::string& app)> tabs;
  // Closes the tabs by identity; one result per tab.
  std::function<std::vector<ChromeInspector::TabCloseResult>(const std::vector<ChromeInspector::Tab>& tabs,
                                                             const std::string& app)>
      close;
  // The machine and the browser's memory now.
  std::function<BrowserCloseReading(const std::string& app)> reading;
  // The pause between closing pages and checking the effect (5 s).
  std::function<void()> wait;

  static BrowserPageActions live();
};

}  // namespace ostrel
