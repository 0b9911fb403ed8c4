#pragma once

#include <cstdint>
#include <vector>

#include "OstrelKit/SMC/FourCC.h"
#include "OstrelKit/SMC/SMCError.h"
#include "OstrelKit/SMC/SMCKeyInfo.h"
#include "OstrelKit/SMC/SMCValue.h"

namespace ostrel {

struct smc_handle;

// One open connection to the System Management Controller; the connection closes when the object
// is destroyed. Share it by std::shared_ptr: it may be used from several threads at once (the
// access layer locks its cache), but must not be destroyed while a call is in flight.
//
// Every failure throws SMCError with the key of the operation, or "????" where none is known.
class SMC {
 public:
  // Opens the connection; throws noService (with the reason the machine could not be opened, when
  // known), openFailed or outOfMemory.
  SMC();
  ~SMC();
  SMC(const SMC&) = delete;
  SMC& operator=(const SMC&) = delete;

  // The access-layer handle, for callers that talk to the layer directly where speed matters.
  smc_handle* conn() const { return conn_; }

  // The number of keys ("#KEY"); errors carry the key "#KEY".
  std::uint32_t keyCount() const;
  FourCC key(std::uint32_t index) const;
  // Every key in index order; an index whose lookup fails is skipped, so the list may be shorter
  // than keyCount().
  std::vector<FourCC> allKeys() const;

  SMCKeyInfo info(FourCC key) const;
  // Puts a key's information into the cache without asking the SMC. Never fails.
  void seed(const SMCKeyInfo& info) const;
  // Whether info() succeeds; every error means false.
  bool has(FourCC key) const;

  SMCValue read(FourCC key) const;
  // Needs root: without it, notPrivileged. A length unlike the key's size: sizeMismatch.
  void write(FourCC key, const std::vector<std::uint8_t>& bytes) const;
  // Encodes the value for the key's type and size first, so a missing key fails with
  // keyNotFound and an unrepresentable value with unsupportedType (naming this key) before the
  // SMC is asked.
  void write(FourCC key, double value) const;
  // The value as a number; an undecodable value gives unsupportedType with the key's type.
  double readDouble(FourCC key) const;

 private:
  smc_handle* conn_ = nullptr;
};

}  // namespace ostrel
