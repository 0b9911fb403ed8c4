#pragma once

#include "OstrelApp/Models/Settings/TitleMetric.h"
#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <string>

namespace ostrel {

// The menu-bar item's text and tooltip from one sample. The tray shows the text inside its
// icon image, so the text is what the image carries.
namespace StatusTitle {

// The displayed title: empty for iconOnly, otherwise one leading space and the metric's text
// ("—" for a missing temperature; "%.0f°" temperatures; "N rpm"; "52° · 2.3k"; "%.0f W").
std::string text(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit);

// "CPU %@ · GPU %@" with the two temperature texts.
std::string tooltip(const Snapshot& snapshot, bool fahrenheit);

// Writes only what changed, as the status button does: remembers the last title and tooltip.
class Writer {
 public:
  struct Update {
    std::optional<std::string> title;    // set when the title must be written
    std::optional<std::string> tooltip;  // set when the tooltip must be written
  };
  Update update(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit);

 private:
  std::string lastTitle_;
  std::string lastTooltip_;
};

}  // namespace StatusTitle
}  // namespace ostrel
