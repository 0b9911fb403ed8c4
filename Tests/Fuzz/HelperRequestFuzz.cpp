// The daemon's request decoder over any message a caller can frame. A request it accepts must
// come back the same through the encoder.

#include "FuzzInput.h"
#include "OstrelKit/Helper/HelperProtocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  auto message = fuzz::text(data, size);
  HelperProtocol::idOf(message);
  try {
    auto request = HelperProtocol::decodeRequest(message);
    if (HelperProtocol::decodeRequest(HelperProtocol::encode(request)) != request) std::abort();
  } catch (const HelperProtocol::Malformed&) {
  }
  try {
    HelperProtocol::decodeReply(message);
  } catch (const HelperProtocol::Malformed&) {
  }
  return 0;
}
