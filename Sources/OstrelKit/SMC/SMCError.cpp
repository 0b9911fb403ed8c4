/*
 * Maps access-layer status codes to error cases, builds the message for each and compares errors.
 * Both public ways in, the status constructor and the named factories, end in the private
 * constructor, which fixes the text once, at construction. Later calls read the stored case and
 * payloads and do not touch the text.
 */
#include "OstrelKit/SMC/SMCError.h"

#include <fmt/format.h>

#include "CSMC/smc.h"

namespace ostrel {
namespace {

SMCError::Case caseOf(std::int32_t code) {
  switch (code) {
    case SMC_NO_SERVICE:
      return SMCError::Case::noService;
    case SMC_OPEN_FAILED:
      return SMCError::Case::openFailed;
    case SMC_KEY_NOT_FOUND:
      return SMCError::Case::keyNotFound;
    case SMC_SIZE_MISMATCH:
      return SMCError::Case::sizeMismatch;
    case SMC_UNSUPPORTED_TYPE:
      return SMCError::Case::unsupportedType;
    case SMC_NOT_PRIVILEGED:
      return SMCError::Case::notPrivileged;
    case SMC_FIRMWARE:
      return SMCError::Case::firmware;
    case SMC_OUT_OF_MEMORY:
      return SMCError::Case::outOfMemory;
    // A code not listed is taken as a system error; the constructor keeps the number, so it still
    // shows in the message.
    default:
      return SMCError::Case::kernel;
  }
}

}  // namespace

SMCError::SMCError(std::int32_t code, FourCC key, FourCC type) : SMCError(caseOf(code), key, type, code) {}

SMCError SMCError::noService(const std::string& cause) {
  return {Case::noService, {}, {}, 0, cause};
}

// The base class is initialised before the members, so describe() is static and works from the
// arguments; case_ and the others hold nothing yet.
SMCError::SMCError(Case errorCase, FourCC key, FourCC type, std::int32_t code, const std::string& cause)
    : std::runtime_error(cause.empty() ? describe(errorCase, key, type, code)
                                       : describe(errorCase, key, type, code) + ": " + cause),
      case_(errorCase),
      key_(key),
      type_(type),
      code_(code) {}

std::string SMCError::describe(Case errorCase, FourCC key, FourCC type, std::int32_t code) {
  switch (errorCase) {
    case Case::keyNotFound:
      return fmt::format("SMC key '{}' not found", key.description());
    case Case::sizeMismatch:
      return fmt::format("SMC key '{}': size mismatch", key.description());
    case Case::unsupportedType:
      return fmt::format("SMC key '{}': unsupported type '{}'", key.description(), type.description());
    case Case::firmware:
      return fmt::format("SMC rejected request for '{}'", key.description());
    case Case::kernel:
      // The cast prints the bit pattern: -536870206 becomes 0xe00002c2, not a number with a minus
      // sign.
      return fmt::format("IOKit error 0x{:08x}", static_cast<std::uint32_t>(code));
    case Case::noService:
      return "AppleSMC service not found";
    case Case::openFailed:
      return "cannot open AppleSMC";
    case Case::notPrivileged:
      return "SMC write requires root (install the fan helper on Ostrel's Fans page)";
    case Case::outOfMemory:
      return "out of memory";
  }
  return "out of memory";
}

bool SMCError::operator==(const SMCError& other) const {
  if (case_ != other.case_) return false;
  switch (case_) {
    case Case::keyNotFound:
    case Case::sizeMismatch:
    case Case::firmware:
      return key_ == other.key_;
    case Case::unsupportedType:
      return key_ == other.key_ && type_ == other.type_;
    case Case::kernel:
      return code_ == other.code_;
    // These cases carry no payload to compare, so two noService errors with different causes are
    // equal although their texts differ.
    default:
      return true;
  }
}

}  // namespace ostrel
