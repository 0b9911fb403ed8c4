#pragma once

#include "CleanKit/Model/IsoDate.h"

#include <cstdint>
#include <optional>

namespace ostrel {

// A tree's allocated space without the freeable-bytes view (see TreeSize for the fields).
struct DiskFootprint {
  std::int64_t allocated = 0;
  std::int64_t files = 0;
  std::optional<Date> newest;
  bool denied = false;
};

}  // namespace ostrel
