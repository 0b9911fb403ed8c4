/*
 * Answers one SMC parameter block from the machine's state. answer finds the key, acts on the
 * command byte and reports the outcome in the result byte. A read prefers the number from
 * liveValue and falls back to the key's stored bytes; a write is decoded and handed to write,
 * which checks it by the key's role before changing a fan or the header. Nothing here locks or
 * saves the image, so both are up to the caller.
 */
#include "Platform/Machine/SMCCommands.h"

#include "Platform/Machine/SMCBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ostrel::SMCCommands {
namespace {

using KeyRecord = DeviceImage::KeyRecord;
using FanState = DeviceImage::FanState;

// The block's own numbers are in the host's byte order, unlike the integers inside a key's data.
// memcpy avoids any demand on the block's alignment.
std::uint32_t readU32(const std::uint8_t* block, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, block + offset, sizeof(value));
  return value;
}

void writeU32(std::uint8_t* block, std::size_t offset, std::uint32_t value) {
  std::memcpy(block + offset, &value, sizeof(value));
}

// The live value a key stands for, when it has one.
std::optional<double> liveValue(DeviceImage& image, const KeyRecord& entry) {
  // Null when the entry has no fan; a fan role then yields no live value, and the read uses the
  // stored bytes.
  FanState* fan = image.fan(entry);
  switch (entry.role) {
    case DeviceImage::sensor:
      return entry.dynamics.value;
    case DeviceImage::fanActual:
      return fan ? std::optional(fan->actual) : std::nullopt;
    case DeviceImage::fanMin:
      return fan ? std::optional(fan->min) : std::nullopt;
    case DeviceImage::fanMax:
      return fan ? std::optional(fan->max) : std::nullopt;
    case DeviceImage::fanTarget:
      return fan ? std::optional(fan->target) : std::nullopt;
    case DeviceImage::fanMode:
      return fan ? std::optional<double>(fan->mode) : std::nullopt;
    case DeviceImage::fanTest:
      return image.header.unlocked;
    case DeviceImage::forceMask:
      return static_cast<double>(image.header.forceMask & 0xFFFF);
    default:
      return std::nullopt;
  }
}

std::uint8_t write(DeviceImage& image, KeyRecord& entry, double value) {
  // A float key can decode to not-a-number, which would pass a check such as `value < 0` because
  // every ordered comparison with it is false.
  if (!std::isfinite(value)) return resultRefused;
  FanState* fan = image.fan(entry);
  DeviceImage::Header& header = image.header;
  switch (entry.role) {
    case DeviceImage::fanTarget:
      // Under automatic control the SMC overwrites the target again at its next step.
      if (!fan || value < 0) return resultRefused;
      fan->target = value;
      return resultSuccess;
    case DeviceImage::fanMode:
      if (!fan || (value != 0 && value != 1)) return resultRefused;
      // Only the change to manual needs the unlock; going back to 0 is accepted at any time.
      if (value == 1 && header.modeNeedsUnlock != 0 && header.unlocked == 0) return resultRefused;
      fan->mode = static_cast<std::uint32_t>(value);
      return resultSuccess;
    case DeviceImage::fanTest:
      if (value != 0 && value != 1) return resultRefused;
      header.unlocked = static_cast<std::uint32_t>(value);
      // Locking the fans again hands every fan back to automatic control.
      if (value == 0) {
        for (FanState& each : image.fans) each.mode = 0;
      }
      return resultSuccess;
    case DeviceImage::forceMask:
      if (value < 0 || value > 65535) return resultRefused;
      header.forceMask = static_cast<std::uint64_t>(value);
      return resultSuccess;
    // Sensors, actual speeds and limits end here even if their attributes allow writing.
    default:
      return resultRefused;
  }
}

}  // namespace

void answer(DeviceImage& image, const std::uint8_t (&in)[blockSize], std::uint8_t (&out)[blockSize]) {
  // Fields a command does not set read as zero. `in` and `out` must be different arrays, as the
  // command is read after this.
  std::memset(out, 0, blockSize);
  const std::uint8_t command = in[offsetCommand];
  const std::uint32_t key = readU32(in, offsetKey);
  std::uint8_t result = resultSuccess;
  // Key-at-index takes an index from the data field, so there is no key to look up.
  KeyRecord* entry = command == commandKeyAtIndex ? nullptr : image.find(key);
  // The data area starts at byte 48 of 80, so 32 bytes are all that fit.
  const std::uint32_t size = entry ? std::min<std::uint32_t>(entry->size, 32) : 0;

  switch (command) {
    case commandKeyInfo:
      if (entry == nullptr) {
        result = resultKeyNotFound;
        break;
      }
      writeU32(out, offsetDataSize, entry->size);
      writeU32(out, offsetDataType, entry->type);
      out[offsetAttributes] = entry->attributes;
      break;

    case commandRead: {
      if (entry == nullptr) {
        result = resultKeyNotFound;
        break;
      }
      std::uint8_t* bytes = out + offsetBytes;
      std::optional<double> number = liveValue(image, *entry);
      // encode refuses a type or size it does not know, and then the stored bytes are the answer.
      if (!number || !SMCBytes::encode(entry->type, size, *number, bytes))
        std::memcpy(bytes, entry->bytes, size);
      writeU32(out, offsetKey, key);
      break;
    }

    case commandWrite: {
      if (entry == nullptr) {
        result = resultKeyNotFound;
        break;
      }
      // Stays empty for a key without the write attribute, a size other than the key's, or a type
      // decode does not know; each of these is refused below.
      std::optional<double> value;
      if ((entry->attributes & DeviceImage::attributeWrite) != 0 &&
          readU32(in, offsetDataSize) == entry->size) {
        value = SMCBytes::decode(entry->type, in + offsetBytes, size);
      }
      result = value ? write(image, *entry, *value) : resultRefused;
      break;
    }

    case commandKeyAtIndex: {
      std::uint32_t index = readU32(in, offsetData32);
      // Indexes start at 0, so a caller can list the keys by counting up until this result
      // appears.
      if (index >= image.keys.size()) {
        result = resultKeyNotFound;
        break;
      }
      writeU32(out, offsetKey, image.keys[index].key);
      break;
    }

    default:
      result = resultRefused;
  }
  out[offsetResult] = result;
}

}  // namespace ostrel::SMCCommands
