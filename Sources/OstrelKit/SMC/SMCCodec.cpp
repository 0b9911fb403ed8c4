/*
 * Passes numbers through the access layer's conversions, turning their success flag into an
 * exception when encoding and an empty optional when decoding.
 */
#include "OstrelKit/SMC/SMCCodec.h"

#include <algorithm>

#include "CSMC/smc.h"
#include "OstrelKit/SMC/SMCError.h"

namespace ostrel::SMCCodec {

std::vector<std::uint8_t> encode(double value, FourCC type, int size) {
  if (size > 32) throw SMCError::unsupportedType(FourCC(FourCC::unknownRaw), type);
  std::uint32_t count = size > 0 ? static_cast<std::uint32_t>(size) : 0;
  // At least one byte is allocated so that data() points at real storage even for size 0; the
  // resize below trims it back.
  std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(count, 1), 0);
  if (!smc_encode_double(type.rawValue, count, buffer.data(), value)) {
    throw SMCError::unsupportedType(FourCC(FourCC::unknownRaw), type);
  }
  buffer.resize(count);
  return buffer;
}

std::optional<double> decode(const std::vector<std::uint8_t>& bytes, FourCC type) {
  double value = 0;
  if (!smc_decode_double(type.rawValue, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace ostrel::SMCCodec
