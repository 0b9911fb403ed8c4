#pragma once

#include "OstrelApp/Models/Settings/TitleMetric.h"
#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <optional>
#include <string>

namespace ostrel {

// The menu-bar item's text and tooltip from one sample. A panel that shows labels carries the
// text beside the icon; a tray that only shows square icons gets iconText() drawn large instead.
namespace StatusTitle {

// The displayed title: empty for iconOnly, otherwise one leading space and the metric's text
// ("—" for a missing temperature; "%.0f°" temperatures; "N rpm"; "52° · 2.3k"; "%.0f W"). While the
// fan helper's failsafe holds the fans (`failsafe`) the title says so after the metric's text
// (" 96° · Failsafe"), and alone for iconOnly, so that the panel shows the hold whatever was chosen.
std::string text(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit, bool failsafe);

// What a square tray icon can show legibly: the title's first number without its unit, at most
// four characters ("52°" gives 52, "52° · 2.3k" gives 52, "2400 rpm" gives 2.4k, "12 W" gives 12);
// empty when the title holds no number ("—", icon only).
std::string iconText(const std::string& title);

// "CPU %@ · GPU %@" with the two temperature texts, and the failsafe's line under it while it
// holds the fans (`hold`, as the popover says it).
std::string tooltip(const Snapshot& snapshot, bool fahrenheit, const std::optional<std::string>& hold);

// Writes only what changed, as the status button does: remembers the last title and tooltip.
class Writer {
 public:
  struct Update {
    std::optional<std::string> title;    // set when the title must be written
    std::optional<std::string> tooltip;  // set when the tooltip must be written
  };
  // `hold`: the failsafe's line while it holds the fans.
  Update update(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit,
                const std::optional<std::string>& hold);

 private:
  std::string lastTitle_;
  std::string lastTooltip_;
};

}  // namespace StatusTitle
}  // namespace ostrel
