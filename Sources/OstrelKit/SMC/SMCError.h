#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "OstrelKit/SMC/FourCC.h"

namespace ostrel {

// A failure of the SMC access layer. `what()` is the text shown to the user or logged:
//
//   keyNotFound      SMC key 'TC0P' not found
//   sizeMismatch     SMC key 'TC0P': size mismatch
//   unsupportedType  SMC key 'TC0P': unsupported type 'ch8*'
//   firmware         SMC rejected request for 'F0Md'
//   kernel           IOKit error 0xe00002c2
//   noService        AppleSMC service not found, or with its cause:
//                    AppleSMC service not found: cannot open simulated SMC /x: Permission denied
//   openFailed       cannot open AppleSMC
//   notPrivileged    SMC write requires root (install the fan helper on Ostrel's Fans page)
//   outOfMemory      out of memory
//
// Two errors are equal when their case and the payloads of that case are equal.
class SMCError : public std::runtime_error {
 public:
  enum class Case {
    keyNotFound,
    sizeMismatch,
    unsupportedType,
    firmware,
    kernel,
    noService,
    openFailed,
    notPrivileged,
    outOfMemory
  };

  // The error of an access-layer status code: -1 noService, -2 openFailed, -3 keyNotFound(key),
  // -4 sizeMismatch(key), -5 unsupportedType(key, type), -6 notPrivileged, -7 firmware(key),
  // -8 outOfMemory, any other code kernel(code).
  SMCError(std::int32_t code, FourCC key = FourCC(FourCC::unknownRaw),
           FourCC type = FourCC(FourCC::unknownRaw));

  static SMCError keyNotFound(FourCC key) { return {Case::keyNotFound, key, {}, 0}; }
  static SMCError sizeMismatch(FourCC key) { return {Case::sizeMismatch, key, {}, 0}; }
  static SMCError unsupportedType(FourCC key, FourCC type) { return {Case::unsupportedType, key, type, 0}; }
  static SMCError firmware(FourCC key) { return {Case::firmware, key, {}, 0}; }
  static SMCError kernel(std::int32_t code) { return {Case::kernel, {}, {}, code}; }
  static SMCError noService(const std::string& cause = {});
  static SMCError openFailed() { return {Case::openFailed, {}, {}, 0}; }
  static SMCError notPrivileged() { return {Case::notPrivileged, {}, {}, 0}; }
  static SMCError outOfMemory() { return {Case::outOfMemory, {}, {}, 0}; }

  Case errorCase() const { return case_; }
  // The payloads; meaningful only for the cases that carry them.
  FourCC key() const { return key_; }
  FourCC type() const { return type_; }
  std::int32_t code() const { return code_; }

  bool operator==(const SMCError& other) const;

 private:
  SMCError(Case errorCase, FourCC key, FourCC type, std::int32_t code, const std::string& cause = {});
  static std::string describe(Case errorCase, FourCC key, FourCC type, std::int32_t code);

  Case case_;
  FourCC key_;
  FourCC type_;
  std::int32_t code_;
};

}  // namespace ostrel
