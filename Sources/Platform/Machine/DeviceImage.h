#pragma once

#include "Platform/Machine/MachineProfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel {

// The simulated machine's whole state, as one device file holds it and as every process works on
// it in memory:
//
//   header | key records (sorted by key) | fan states | HID services | battery properties (JSON)
//
// Records are stored in the machine's own byte order and layout (the file never leaves the
// machine). The file is read into a DeviceImage and written back from one; nothing works on the
// file's bytes in place, so a file whose length changes underneath a reader is a short read, never
// a fault.
struct DeviceImage {
  static constexpr char magic[8] = {'O', 'S', 'T', 'R', 'L', 'S', 'M', 'C'};
  static constexpr std::uint32_t version = 2;
  static constexpr std::uint32_t maxKeys = 4096;
  static constexpr std::uint32_t maxFans = 16;
  static constexpr std::uint32_t maxHID = 256;
  static constexpr std::uint32_t maxBattery = 1u << 20;

  static constexpr std::uint8_t attributeRead = 0x80;
  static constexpr std::uint8_t attributeWrite = 0x40;

  // What a key answers with: its stored bytes, or a live value of the machine.
  enum Role : std::uint8_t {
    fixedValue,
    sensor,
    fanActual,
    fanMin,
    fanMax,
    fanTarget,
    fanMode,
    fanTest,
    forceMask,
  };

  // A temperature: where it is now, where it rests idle and under full load, how much the fans at
  // full speed pull it down, and its time constant in seconds.
  struct Dynamics {
    double value;
    double idle;
    double load;
    double cooling;
    double lag;
  };

  struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t reserved0;
    // Even while the file is whole, odd while a writer writes it; every write moves it on by two.
    std::uint64_t sequence;
    std::uint32_t keyCount;
    std::uint32_t fanCount;
    std::uint32_t hidCount;
    std::uint32_t batteryLength;
    std::uint32_t modeNeedsUnlock;
    std::uint32_t unlocked;
    char profile[64];
    char model[64];
    double autoStart;
    double autoFull;
    double fanRate;
    double lastStep;
    double cpuLoad;
    double lastLoadSample;
    std::uint64_t cpuBusy;
    std::uint64_t cpuTotal;
    std::uint64_t forceMask;
  };

  struct KeyRecord {
    std::uint32_t key;
    std::uint32_t type;
    std::uint32_t size;
    std::uint8_t attributes;
    std::uint8_t role;
    std::uint8_t fan;
    std::uint8_t reserved;
    Dynamics dynamics;
    std::uint8_t bytes[32];
  };

  struct FanState {
    double min;
    double max;
    double actual;
    double target;  // the SMC's own under automatic control, the written one under manual control
    std::uint32_t mode;
    std::uint32_t reserved;
  };

  struct HIDRecord {
    char product[64];
    std::uint32_t productKind;  // 0 absent, 1 text, 2 number
    std::uint32_t reserved;
    double productNumber;
    Dynamics dynamics;

    // The product text, up to its first NUL or the whole field.
    std::string productText() const;
  };

  // Where the sequence number lies in the file.
  static constexpr std::size_t sequenceOffset = offsetof(Header, sequence);

  Header header{};
  std::vector<KeyRecord> keys;
  std::vector<FanState> fans;
  std::vector<HIDRecord> hid;
  std::string battery;

  // The length of a file with these counts.
  static std::size_t fileSize(std::uint32_t keys, std::uint32_t fans, std::uint32_t hid,
                              std::uint32_t battery);

  // A new machine as the profile describes it. Throws std::runtime_error naming the problem
  // (a key twice, a value its type cannot hold, too many keys, too large).
  static DeviceImage build(const MachineProfile& profile);

  // The image the bytes hold, or absent with the reason in `problem`: "too short", "not a
  // simulated SMC device of this version", "damaged" (counts beyond the limits, or a length other
  // than the counts give), or "damaged: #KEY says N keys, the table holds M" (a key count that
  // would send a walk over keys the machine does not have; also "damaged: #KEY is not a stored
  // count" for a "#KEY" that answers a live value). Never reads outside the bytes.
  static std::optional<DeviceImage> parse(std::span<const std::uint8_t> bytes, std::string& problem);

  // The file's bytes.
  std::vector<std::uint8_t> bytes() const;
  // Whether bytes() would give exactly these, found without making them: a writer compares its
  // image with what it last stored at every call, and most calls change nothing.
  bool sameAs(std::span<const std::uint8_t> stored) const;
  // How many times this process has made an image's bytes (for tests and benchmarks).
  static std::uint64_t conversions();

  std::string profileName() const;
  std::string modelName() const;

  // The record of a key, or null. Records are kept sorted, but a file may have been written by
  // anyone, so an unsorted one is searched in full.
  KeyRecord* find(std::uint32_t key);
  // The fan state a fan key belongs to, or null when its fan number is beyond the fans.
  FanState* fan(const KeyRecord& entry);
};

}  // namespace ostrel
