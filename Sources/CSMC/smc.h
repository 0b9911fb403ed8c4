#pragma once

// The System Management Controller's access layer: free functions over an opaque handle, plain
// records passed by address and integer status codes. Nothing here throws, prints or logs.
//
// Keys and data types are four ASCII characters packed into a 32-bit number with the first
// character most significant ("#KEY" is 0x234B4559); such numbers travel in host byte order,
// data bytes exactly as the SMC gives them.
//
// Every function that returns a status returns one of the codes below, or any other non-zero
// value: the kernel's return code of the driver call, passed through unchanged (0xE00002C2 ...).
// Out-parameters are written only on success, except where said otherwise. All functions may be
// called from several threads with the same handle; smc_close must not overlap another call.

#include <cstdint>

namespace ostrel {

enum : std::int32_t {
  SMC_OK = 0,
  SMC_NO_SERVICE = -1,        // no "AppleSMC" service (smc_open)
  SMC_OPEN_FAILED = -2,       // the service could not be opened (smc_open)
  SMC_KEY_NOT_FOUND = -3,     // the SMC answered 0x84, or the key is cached as missing
  SMC_SIZE_MISMATCH = -4,     // a size above 32, a write length unlike the key's, "#KEY" not 4 bytes
  SMC_UNSUPPORTED_TYPE = -5,  // smc_read_double: the value cannot be decoded as a number
  SMC_NOT_PRIVILEGED = -6,    // the driver refused the call (writes need root)
  SMC_FIRMWARE = -7,          // the SMC refused the request (result byte neither 0 nor 0x84)
  SMC_OUT_OF_MEMORY = -8,     // smc_open could not allocate the handle
};

struct smc_handle;

struct smc_key_info {
  std::uint32_t key;
  std::uint32_t type;
  std::uint32_t size;       // number of data bytes
  std::uint8_t attributes;  // the SMC's attribute bits, passed through
};

struct smc_value {
  std::uint32_t key;
  std::uint32_t type;
  std::uint32_t size;
  std::uint8_t bytes[32];  // the first `size` bytes are the value
};

// Opens a connection. `*handle` is emptied first and receives the handle on success.
std::int32_t smc_open(smc_handle** handle);
// Closes the connection and frees the handle and its cache; an empty handle is ignored.
void smc_close(smc_handle* handle);

// Type, size and attributes of a key. Each key is asked of the SMC at most once per handle: the
// answer is cached, a missing key as well (a later call returns SMC_KEY_NOT_FOUND at once).
std::int32_t smc_key_info_get(smc_handle* handle, std::uint32_t key, smc_key_info* info);
// Puts a key's information into the cache as present, without asking the SMC (a missing-key
// entry is replaced).
void smc_key_info_seed(smc_handle* handle, const smc_key_info* info);

// The number of keys, from the big-endian 4-byte value of "#KEY".
std::int32_t smc_key_count(smc_handle* handle, std::uint32_t* count);
// The key at a 0-based position of the SMC's key list; the cache is not involved.
std::int32_t smc_key_at_index(smc_handle* handle, std::uint32_t index, std::uint32_t* key);

// The raw value of a key (its size must be at most 32).
std::int32_t smc_read(smc_handle* handle, std::uint32_t key, smc_value* value);
// Writes a raw value; `length` must equal the key's size. Without root: SMC_NOT_PRIVILEGED.
std::int32_t smc_write(smc_handle* handle, std::uint32_t key, const std::uint8_t* bytes,
                       std::uint32_t length);
// smc_read, then smc_decode_double; an undecodable value gives SMC_UNSUPPORTED_TYPE.
std::int32_t smc_read_double(smc_handle* handle, std::uint32_t key, double* value);

// Converts raw bytes of a type to a number; false (and `*value` untouched) when the type is not
// a number type or `size` is not one the type allows.
//
//   "ui8 " "ui16" "ui32" "ui64"  1/2/4/8 bytes, unsigned big-endian
//   "si8 " "si16" "si32" "si64"  1/2/4/8 bytes, signed big-endian
//   "hex_"  1-8 bytes, unsigned big-endian      "flag"  >= 1 byte, first byte non-zero
//   "flt "  4 bytes, little-endian float        "ioft"  8 bytes, little-endian u64 / 65536
//   "pwm "  2 bytes, big-endian u16 × 100 / 65536 (a percentage)
//   fpXY / spXY  2 bytes, unsigned / signed big-endian / 2^Y (X and Y hexadecimal digits)
bool smc_decode_double(std::uint32_t type, const std::uint8_t* bytes, std::uint32_t size, double* value);

// Converts a number to `size` raw bytes of a type; `bytes` must hold `size` bytes and is
// zero-filled first, also on failure. Integer types round half up (unsigned; negative fails) or
// half away from zero (signed), saturate at the 64-bit range and keep the low `size` bytes;
// fixed-point types fail outside their 16-bit range; "ioft", "pwm " and text types always fail.
// A value that is not a number fails for every integer and fixed-point type.
bool smc_encode_double(std::uint32_t type, std::uint32_t size, std::uint8_t* bytes, double value);

}  // namespace ostrel
