#pragma once

#include <string>
#include <vector>

namespace ostrel {

// The desktop's file viewer and its default applications, as the pages use them: reveal paths
// selected in a file-manager window, open a file or a link. Neither reports how it went; the
// pages do not look.
class FileViewer {
 public:
  virtual ~FileViewer() = default;
  // Shows a file-manager window with the items at these full paths selected.
  virtual void reveal(const std::vector<std::string>& paths) = 0;
  // Opens a full path (a file) or a link with the application the desktop chooses for it; false
  // when none takes it.
  virtual bool open(const std::string& pathOrLink) = 0;
};

}  // namespace ostrel
