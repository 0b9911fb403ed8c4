#pragma once

#include "OstrelKit/Helper/HelperConstants.h"
#include "Platform/CodeSigning/CodeSigning.h"

#include "Support/BuildPaths.h"

#include <filesystem>
#include <string>

namespace ostrel::testing {

// A copy of the socket probe in `folder`, signed with the build's key as the command-line tool,
// so the daemon takes it for that tool. The folder is opened to every user, so that the probe can
// also run as an ordinary user.
inline std::filesystem::path cliProbe(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  auto probe = folder / "probe";
  std::filesystem::copy_file(OSTREL_XPC_PROBE, probe);
  CodeSigning::sign(probe, SigningKey::load(OSTREL_SIGNING_KEY_FILE), std::string(HelperConstants::cliIdentifier));
  return probe;
}

}  // namespace ostrel::testing
