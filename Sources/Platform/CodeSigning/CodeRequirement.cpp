/*
 * Tests a signer against the requirement step by step and returns the first failure as text, so
 * later steps can rely on earlier ones.
 */
#include "Platform/CodeSigning/CodeRequirement.h"

#include <algorithm>

namespace ostrel {

std::optional<std::string> CodeRequirement::refusal(const std::optional<SigningInfo>& signer) const {
  // Must come first: the comparison below dereferences the team.
  if (!teamIdentifier || teamIdentifier->empty())
    return "no developer team to check callers against (unsigned build)";
  if (!signer) return "not validly signed";
  if (signer->teamIdentifier != *teamIdentifier)
    return "signed by team " + signer->teamIdentifier + ", not " + *teamIdentifier;
  if (std::find(identifiers.begin(), identifiers.end(), signer->identifier) == identifiers.end()) {
    return "identifier " + signer->identifier + " is not allowed";
  }
  return std::nullopt;
}

}  // namespace ostrel
