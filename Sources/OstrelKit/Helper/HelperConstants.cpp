/*
 * Joins the protocol number and the program version into one reply text, and pairs our own team
 * with both clients' identifiers.
 */
#include "OstrelKit/Helper/HelperConstants.h"

#include "OstrelKit/Helper/CodeSignature.h"
#include "OstrelKit/Helper/OstrelVersion.h"

namespace ostrel::HelperConstants {

std::string version() {
  return std::string(protocolVersion) + "/" + std::string(OstrelVersion::string);
}

CodeRequirement clientRequirement() {
  return {CodeSignature::teamIdentifier(), {std::string(cliIdentifier), std::string(appIdentifier)}};
}

}  // namespace ostrel::HelperConstants
