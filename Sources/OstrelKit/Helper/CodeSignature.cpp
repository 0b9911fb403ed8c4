#include "OstrelKit/Helper/CodeSignature.h"

namespace ostrel::CodeSignature {

std::optional<SigningInfo> own() {
  return CodeSigning::verify("/proc/self/exe");
}

std::optional<std::string> teamIdentifier() {
  auto signer = own();
  if (!signer) return std::nullopt;
  return signer->teamIdentifier;
}

}  // namespace ostrel::CodeSignature
