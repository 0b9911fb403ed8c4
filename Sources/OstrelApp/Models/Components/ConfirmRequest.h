#pragma once

#include <string>
#include <vector>

namespace ostrel {

// What a confirmation sheet says before a page changes or removes something: headline and
// summary, the exact list of what it will touch, a note and the confirming button's title.
struct ConfirmRequest {
  std::string title;
  std::string summary;
  bool destructive = false;
  std::string heading;
  std::vector<std::string> lines;  // one selectable line each, in a monospaced font
  std::string footnote;
  std::string confirmTitle;
  // False when the action must not go ahead (its checks already refuse it): the confirming
  // button is shown disabled, and only Cancel closes the sheet.
  bool confirmable = true;

  bool operator==(const ConfirmRequest&) const = default;
};

}  // namespace ostrel
