#pragma once

#include "Platform/Trash.h"

namespace ostrel {

// The freedesktop Trash through GIO: items of the home folder's volume go to
// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash), items of other volumes to that volume's
// .Trash-<uid>. GIO reads XDG_DATA_HOME and HOME once per process, on first use.
class GioTrash : public Trash {
 public:
  std::optional<std::string> moveToTrash(const std::string& path) override;
  bool contains(const std::string& path) const override;
};

}  // namespace ostrel
