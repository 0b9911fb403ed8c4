// The battery record from any registry property dictionary (a profile's battery, the host's
// battery): Battery::parse never fails, whatever the values' kinds and sizes.

#include "FuzzInput.h"
#include "OstrelKit/Sensors/Battery.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  auto json = JsonText::parse(fuzz::text(data, size));
  if (json.is_discarded()) return 0;
  nlohmann::json(Battery::parse(json));
  return 0;
}
