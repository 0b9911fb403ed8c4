#include "OstrelKit/Helper/CodeSignature.h"

namespace ostrel::CodeSignature {

std::optional<SigningInfo> own() {
  // Read once: the kernel refuses writes to a running program, and /proc/self/exe stays the file
  // that runs even when its path is replaced, so the answer cannot change while the process lives.
  // (Verifying means hashing the whole program, which a check per connection cannot afford.)
  static const std::optional<SigningInfo> signer = CodeSigning::verify("/proc/self/exe");
  return signer;
}

std::optional<std::string> teamIdentifier() {
  auto signer = own();
  if (!signer) return std::nullopt;
  return signer->teamIdentifier;
}

}  // namespace ostrel::CodeSignature
