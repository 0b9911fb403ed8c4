#pragma once

#include "Platform/Machine/DeviceImage.h"

#include <cstddef>
#include <cstdint>

namespace ostrel {

// What the simulated SMC answers to one 80-byte parameter block, on the machine's state:
// commands 9 (key information), 5 (read), 6 (write) and 8 (key at index). The result byte is 0,
// 0x84 for a key the machine does not have, or 0x82 for a request it refuses (a read-only key, a
// fan mode before "Ftst" unlocks it, a value out of range or of the wrong size, an unknown
// command). Who may write is decided before: this only sees the SMC's side.
namespace SMCCommands {

inline constexpr std::size_t blockSize = 80;

// Byte offsets inside the parameter block.
enum Offset : std::size_t {
  offsetKey = 0,
  offsetDataSize = 28,
  offsetDataType = 32,
  offsetAttributes = 36,
  offsetResult = 40,
  offsetCommand = 42,
  offsetData32 = 44,
  offsetBytes = 48,
};

inline constexpr std::uint8_t commandRead = 5;
inline constexpr std::uint8_t commandWrite = 6;
inline constexpr std::uint8_t commandKeyAtIndex = 8;
inline constexpr std::uint8_t commandKeyInfo = 9;

inline constexpr std::uint8_t resultSuccess = 0;
inline constexpr std::uint8_t resultRefused = 0x82;
inline constexpr std::uint8_t resultKeyNotFound = 0x84;

// Fills `out` (all of it) from `in`; a write changes the image.
void answer(DeviceImage& image, const std::uint8_t (&in)[blockSize], std::uint8_t (&out)[blockSize]);

}  // namespace SMCCommands
}  // namespace ostrel
