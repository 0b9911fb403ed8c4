// The sensor discovery cache, a text file in the user's cache folder. What it reads back must be
// written again as a cache that reads back the same.

#include "FuzzInput.h"
#include "OstrelKit/Sensors/Discovery.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  auto discovery = Discovery::fromCache(fuzz::text(data, size));
  if (!discovery) return 0;
  if (Discovery::fromCache(discovery->cacheData()) != discovery) std::abort();
  return 0;
}
