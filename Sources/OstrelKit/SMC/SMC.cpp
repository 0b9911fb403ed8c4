/*
 * Puts an exception-throwing object over the access layer's C functions. The constructor opens one
 * handle, the methods pass it on together with raw 32-bit codes, and check() turns a bad status
 * into an SMCError. Where failure is an ordinary answer nothing is thrown: has() returns false and
 * allKeys() moves on to the next index. A numeric write looks up the key's type and size, encodes
 * the value, and then goes through the byte write.
 */
#include "OstrelKit/SMC/SMC.h"

#include <algorithm>

#include "CSMC/smc.h"
#include "OstrelKit/SMC/SMCCodec.h"
#include "Platform/SMC/SMCDriver.h"

namespace ostrel {
namespace {

const FourCC unknown(FourCC::unknownRaw);

void check(std::int32_t status, FourCC key = unknown, FourCC type = unknown) {
  if (status != SMC_OK) throw SMCError(status, key, type);
}

}  // namespace

SMC::SMC() {
  std::int32_t status = smc_open(&conn_);
  // The access layer knows only that there is no service; the platform knows why.
  if (status == SMC_NO_SERVICE) throw SMCError::noService(SMCDriver::unavailableReason());
  check(status);
}

SMC::~SMC() {
  smc_close(conn_);
}

std::uint32_t SMC::keyCount() const {
  std::uint32_t count = 0;
  check(smc_key_count(conn_, &count), FourCC("#KEY"));
  return count;
}

FourCC SMC::key(std::uint32_t index) const {
  std::uint32_t raw = 0;
  check(smc_key_at_index(conn_, index, &raw));
  return FourCC(raw);
}

std::vector<FourCC> SMC::allKeys() const {
  std::uint32_t count = keyCount();
  std::vector<FourCC> keys;
  keys.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    std::uint32_t raw = 0;
    if (smc_key_at_index(conn_, index, &raw) == SMC_OK) keys.emplace_back(raw);
  }
  return keys;
}

SMCKeyInfo SMC::info(FourCC key) const {
  smc_key_info info{};
  check(smc_key_info_get(conn_, key.rawValue, &info), key);
  return {FourCC(info.key), FourCC(info.type), info.size, info.attributes};
}

void SMC::seed(const SMCKeyInfo& info) const {
  smc_key_info raw{info.key.rawValue, info.type.rawValue, info.size, info.attributes};
  smc_key_info_seed(conn_, &raw);
}

bool SMC::has(FourCC key) const {
  smc_key_info info{};
  return smc_key_info_get(conn_, key.rawValue, &info) == SMC_OK;
}

SMCValue SMC::read(FourCC key) const {
  smc_value value{};
  check(smc_read(conn_, key.rawValue, &value), key);
  // The reported size is capped at the fixed buffer's length, so the copy below cannot run past
  // its end.
  std::uint32_t size = std::min<std::uint32_t>(value.size, sizeof(value.bytes));
  return {key, FourCC(value.type), std::vector<std::uint8_t>(value.bytes, value.bytes + size)};
}

void SMC::write(FourCC key, const std::vector<std::uint8_t>& bytes) const {
  check(smc_write(conn_, key.rawValue, bytes.data(), static_cast<std::uint32_t>(bytes.size())), key);
}

void SMC::write(FourCC key, double value) const {
  SMCKeyInfo keyInfo = info(key);
  std::vector<std::uint8_t> bytes;
  try {
    // encode() refuses sizes above 32, so 33 stands for all of them; without the cap a huge
    // unsigned size could turn negative as an int and be taken for zero.
    bytes =
        SMCCodec::encode(value, keyInfo.type, static_cast<int>(std::min<std::uint32_t>(keyInfo.size, 33)));
  } catch (const SMCError& error) {
    // The codec knows no key; the error names the one whose write failed.
    throw SMCError::unsupportedType(key, error.type());
  }
  write(key, bytes);
}

double SMC::readDouble(FourCC key) const {
  double value = 0;
  std::int32_t status = smc_read_double(conn_, key.rawValue, &value);
  if (status == SMC_OK) return value;
  FourCC type = unknown;
  smc_key_info keyInfo{};
  if (smc_key_info_get(conn_, key.rawValue, &keyInfo) == SMC_OK) type = FourCC(keyInfo.type);
  throw SMCError(status, key, type);
}

}  // namespace ostrel
