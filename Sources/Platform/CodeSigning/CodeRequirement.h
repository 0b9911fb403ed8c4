#pragma once

#include "Platform/CodeSigning/CodeSigning.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What a program's signature must show to be trusted: signed by one developer team with one of
// a few identifiers.
//
// A requirement without a team is never satisfied. Our signatures carry an identifier that any
// key can write, so an identifier alone proves nothing; a program that cannot name its own team
// (an unsigned build) therefore trusts nobody.
struct CodeRequirement {
  std::optional<std::string> teamIdentifier;
  std::vector<std::string> identifiers;

  // Absent when the signer satisfies the requirement, else the reason for the refusal, e.g.
  // "identifier dev.ostrel.x is not allowed". An unsigned peer is `signer` absent.
  std::optional<std::string> refusal(const std::optional<SigningInfo>& signer) const;
};

}  // namespace ostrel
