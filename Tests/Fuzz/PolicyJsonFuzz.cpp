// Fan policies as the daemon decodes them from a caller's request and from its stored file. A
// decoded policy must encode, and its text must survive another decode unchanged.

#include "FuzzInput.h"
#include "OstrelKit/Fans/PolicyCoding.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  auto text = fuzz::text(data, size);
  try {
    auto policy = PolicyCoding::decodePolicy(text);
    auto encoded = PolicyCoding::encode(policy);
    if (PolicyCoding::encode(PolicyCoding::decodePolicy(encoded)) != encoded) std::abort();
  } catch (const PolicyCoding::DecodingError&) {
  }
  try {
    PolicyCoding::decodePolicies(text);
  } catch (const PolicyCoding::DecodingError&) {
  }
  return 0;
}
