#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// What a confirmation sheet shows before something is changed or stopped: the headline and
// summary, the exact list of what will run, a note and the confirming button's title.
struct ConfirmRequest {
  std::string title;
  std::string summary;
  bool destructive = false;
  std::string heading;
  std::vector<std::string> lines;
  std::string footnote;
  std::string confirmTitle;
  // False when the action must not go ahead (its checks already refuse it): the confirming
  // button is shown disabled, and only Cancel closes the sheet.
  bool confirmable = true;
  // The lines that carry a tick box (what goes only once the user ticks it), by their index in
  // `lines`, and whether each is ticked.
  std::map<std::size_t, bool> ticks = {};

  bool operator==(const ConfirmRequest&) const = default;
};

}  // namespace ostrel
