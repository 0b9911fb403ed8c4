// Job property lists (XML or binary) as our launchctl reads them.

#include "FuzzInput.h"
#include "Platform/Launchd/LaunchJob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  try {
    LaunchJob::parse(fuzz::text(data, size));
  } catch (const LaunchdError&) {
  }
  return 0;
}
