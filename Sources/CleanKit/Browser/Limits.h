#pragma once

#include <cstdint>

namespace ostrel::ChromeInspector {

// The thresholds of the growth diagnosis; every caller uses these defaults.
struct Limits {
  double heapMBPerMinute = 1.5;    // heap growth per minute that counts as a leak
  double heapMinMB = 2.0;          // the least heap growth over the whole interval that can
  std::int64_t listeners = 100;    // the least number of added listeners that can be a listener leak
  double nodesPerMinute = 1000.0;  // node growth per minute of a page adding nodes without end
  std::int64_t workers = 10;       // the least workers of one site for the site to be listed
};

}  // namespace ostrel::ChromeInspector
