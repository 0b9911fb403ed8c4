#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"
#include "OstrelL10n/Language.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The rows of the main window's sidebar, computed afresh from the inputs at every redraw.
namespace Sidebar {

// What the sidebar reads of the disk model's report.
struct DiskSummary {
  std::int64_t totalBytes = 0;
  struct Category {
    std::int64_t bytes = 0;  // cleanable bytes
    bool hasItems = false;   // any item of the category, cleanable or not
  };
  std::map<CleanCategory, Category> categories;
};

// What the sidebar reads of the agent scanner's report.
struct AgentSummary {
  int problemCount = 0;
  std::map<Area, int> problemsByArea;
};

struct Inputs {
  MainPage page;
  std::optional<Snapshot> snapshot;
  bool fahrenheit = false;
  std::optional<SystemStats::Memory> memory;  // read at the redraw; used only with a snapshot
  std::optional<DiskSummary> disk;
  std::optional<AgentSummary> agents;
  // The browser the browser pages row opens, as the window last looked it up.
  std::string browserApp = "Google Chrome";
};

struct Item {
  bool header = false;
  std::string title;
  std::string symbol;
  Rgba color;
  MainPage page;
  std::optional<std::string> trailing;  // hidden by a badge above zero
  int badge = 0;
  bool indent = false;
  bool selected = false;
  std::optional<char> shortcut;  // Command-<key>
  bool operator==(const Item&) const = default;
};

// The scrolling entries (headers and rows), top to bottom.
std::vector<Item> items(const Inputs& inputs);
// The Settings row under the divider.
Item settingsRow(const Inputs& inputs);
// The Command-key shortcut of a page: 1 to 6 and ",", nothing for any other page; 4 is the page of
// `browserApp`, the browser the browser pages row opens.
std::optional<char> shortcut(const MainPage& page, const std::string& browserApp);
// The Memory usage figure: "%.0f%%" of used ÷ max(total, 1); nothing without a snapshot or figures.
std::optional<std::string> memoryTrailing(const Inputs& inputs);
// A section header as drawn: upper-cased in English, unchanged otherwise.
std::string headerText(const std::string& title, Language language);

}  // namespace Sidebar
}  // namespace ostrel
