#pragma once

#include "Platform/CodeSigning/CodeSigning.h"

#include <optional>
#include <string>

namespace ostrel::CodeSignature {

// The running program's own signature (its executable, /proc/self/exe, checked once per process:
// a running program cannot be changed); absent for an unsigned or damaged program.
std::optional<SigningInfo> own();

// The developer team of the running program's own signature; absent when it is not validly signed.
std::optional<std::string> teamIdentifier();

}  // namespace ostrel::CodeSignature
