#pragma once

#include <string>
#include <vector>

namespace ostrel {

// What a confirmation sheet says before a page changes or removes something (ConfirmSheet shows
// it): headline and summary, the exact list of what will run or be touched, a note, and the title
// of the confirming button.
struct ConfirmRequest {
  std::string title;
  std::string summary;
  bool destructive = false;
  std::string heading;
  std::vector<std::string> lines;
  std::string footnote;
  std::string confirmTitle;
  bool operator==(const ConfirmRequest&) const = default;
};

}  // namespace ostrel
