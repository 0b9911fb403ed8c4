#pragma once

#include "CleanKit/Browser/Page.h"
#include "CleanKit/Browser/Tab.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::ChromeInspector {

// One tab offered for closing, with the measured page that belongs to it without doubt and the
// reasons it may be worth closing.
struct PageChoice {
  Tab tab;
  std::optional<Page> measured;
  std::vector<std::string> reasons;  // translated; at most two: duplicate address, then growth

  std::string id() const { return tab.selectionID(); }
  // Only a closable tab that is known not to be its window's active tab, with a reason.
  bool recommended() const { return tab.canSelect() && tab.active == false && !reasons.empty(); }

  bool operator==(const PageChoice&) const = default;
};

}  // namespace ostrel::ChromeInspector
