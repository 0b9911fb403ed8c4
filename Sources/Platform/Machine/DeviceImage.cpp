/*
 * Converts a machine profile into an image, and an image into the file's bytes and back. build()
 * has keysOf() lay out, sort and count the key records, then fills the header and the other parts.
 * bytes() writes the pieces in one fixed order, which parse() and sameAs() follow and byteSize()
 * and fileSize() add up, so a change of layout must reach all five. parse() copies no records
 * until the counts and the length agree. The header's counts are set in build() and not renewed by
 * bytes(), so code that resizes a part must update them too.
 */
#include "Platform/Machine/DeviceImage.h"

#include "Platform/Machine/SMCBytes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace ostrel {
namespace {

using Header = DeviceImage::Header;
using KeyRecord = DeviceImage::KeyRecord;
using FanState = DeviceImage::FanState;
using HIDRecord = DeviceImage::HIDRecord;

// The records are copied to and from bytes with memcpy, which is only valid for such types; a
// std::string member, for instance, would stop the build here.
static_assert(std::is_trivially_copyable_v<Header> && std::is_trivially_copyable_v<KeyRecord> &&
              std::is_trivially_copyable_v<FanState> && std::is_trivially_copyable_v<HIDRecord>);

// A plain tally that orders no other data, so relaxed access is enough even with several threads.
std::atomic<std::uint64_t> conversionCount{0};

// How many bytes bytes() makes of an image: the header, then its keys, fans, HID records and
// battery, in that order.
std::size_t byteSize(const DeviceImage& image) {
  // Counts what the vectors hold, not what the header says. If the two differ, bytes() still fits
  // its buffer, but parse() refuses the result as damaged.
  return sizeof(Header) + image.keys.size() * sizeof(KeyRecord) + image.fans.size() * sizeof(FanState) +
         image.hid.size() * sizeof(HIDRecord) + image.battery.size();
}

template <std::size_t N>
void copyText(char (&target)[N], const std::string& text) {
  std::memset(target, 0, N);
  // At most N - 1 bytes are copied, so a NUL always remains: a 70-byte name in a 64-byte field
  // keeps its first 63 bytes.
  std::memcpy(target, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N>
std::string readText(const char (&source)[N]) {
  // The field may come from a file and lack a NUL; strnlen stops at its end.
  return std::string(source, strnlen(source, N));
}

std::string keyText(std::uint32_t key) {
  std::string text(4, ' ');
  // The highest byte is the first character: 0x464E756D gives "FNum".
  for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>(key >> (24 - 8 * i));
  return text;
}

// The fan number is a single hex digit, so index 10 with "Ac" gives "FAAc". Index 16 would give
// "F0" again, which keysOf() then reports as a key given twice.
std::string fanKey(std::size_t index, const char* suffix) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string("F") + digits[index & 15] + suffix;
}

// The width a sensor of the type has on the real SMC.
std::uint32_t naturalSize(const std::string& type) {
  // Type names are four characters, padded with a space: "ui8" without it would fall through to
  // two bytes.
  if (type == "flt " || type == "ui32" || type == "si32") return 4;
  if (type == "ui8 " || type == "si8 " || type == "flag") return 1;
  return 2;
}

DeviceImage::Dynamics dynamicsOf(const MachineProfile::Dynamics& profile) {
  // The idle temperature is given twice because it is also the starting value: a new machine
  // begins at rest.
  return {profile.idle, profile.idle, profile.load, profile.cooling, profile.lag};
}

KeyRecord record(const std::string& key, const std::string& type, std::uint32_t size, DeviceImage::Role role,
                 bool writable, std::size_t fan = 0) {
  // Zeroed first, so bytes that no one sets are stored as zeros. The fan number is 0 for keys
  // without a fan too; only the role tells whether it means anything.
  KeyRecord entry{};
  entry.key = SMCBytes::code(key);
  entry.type = SMCBytes::code(type);
  entry.size = size;
  entry.attributes = DeviceImage::attributeRead | (writable ? DeviceImage::attributeWrite : 0);
  entry.role = role;
  entry.fan = static_cast<std::uint8_t>(fan);
  return entry;
}

// Gathers the records for sensors, fans, the machine as a whole and the profile's own keys, then
// adds "#KEY", whose value can only be filled in once the table is complete. Throws when a key
// appears twice, a number does not fit its type or the table is too large.
std::vector<KeyRecord> keysOf(const MachineProfile& profile) {
  std::vector<KeyRecord> keys;
  std::uint32_t fanSize = profile.fanType == "flt " ? 4 : 2;

  for (const auto& item : profile.sensors) {
    KeyRecord entry = record(item.key, item.type, naturalSize(item.type), DeviceImage::sensor, false);
    entry.dynamics = dynamicsOf(item.dynamics);
    keys.push_back(entry);
  }
  for (std::size_t i = 0; i < profile.fans.size(); ++i) {
    keys.push_back(record(fanKey(i, "Ac"), profile.fanType, fanSize, DeviceImage::fanActual, false, i));
    keys.push_back(record(fanKey(i, "Mn"), profile.fanType, fanSize, DeviceImage::fanMin, false, i));
    keys.push_back(record(fanKey(i, "Mx"), profile.fanType, fanSize, DeviceImage::fanMax, false, i));
    keys.push_back(record(fanKey(i, "Tg"), profile.fanType, fanSize, DeviceImage::fanTarget, true, i));
    if (profile.modeKeys) keys.push_back(record(fanKey(i, "Md"), "ui8 ", 1, DeviceImage::fanMode, true, i));
    if (!profile.fans[i].name.empty()) {
      // The identification record: four bytes of header, then the name, zero-padded.
      KeyRecord id = record(fanKey(i, "ID"), "{fds", 16, DeviceImage::fixedValue, false, i);
      // Twelve bytes are what the 16-byte record leaves after its header; a longer name is cut
      // there, without a NUL.
      std::memcpy(id.bytes + 4, profile.fans[i].name.data(),
                  std::min<std::size_t>(profile.fans[i].name.size(), 12));
      keys.push_back(id);
    }
  }
  KeyRecord fanCount = record("FNum", "ui8 ", 1, DeviceImage::fixedValue, false);
  // One byte is enough, as build() refuses more than maxFans fans.
  fanCount.bytes[0] = static_cast<std::uint8_t>(profile.fans.size());
  keys.push_back(fanCount);
  if (profile.fanTest) keys.push_back(record("Ftst", "ui8 ", 1, DeviceImage::fanTest, true));
  if (profile.forceBits) keys.push_back(record("FS! ", "ui16", 2, DeviceImage::forceMask, true));

  for (const auto& key : profile.keys) {
    KeyRecord entry = record(key.key, key.type, key.size, DeviceImage::fixedValue, false);
    // Number, text and raw bytes are applied in this order, so where a key has more than one of
    // them, the later overwrites the earlier.
    if (key.value && !SMCBytes::encode(entry.type, entry.size, *key.value, entry.bytes)) {
      throw std::runtime_error("machine profile: key " + key.key + " cannot hold a number of type " +
                               key.type);
    }
    // An offset at or beyond the size would make the subtraction below wrap around. With size 8
    // and offset 3, up to 5 bytes of text are copied.
    if (key.text && key.textOffset < entry.size) {
      std::memcpy(entry.bytes + key.textOffset, key.text->data(),
                  std::min<std::size_t>(key.text->size(), entry.size - key.textOffset));
    }
    // An empty vector's data() may be null, which memcpy must never be given, even for no bytes.
    if (!key.bytes.empty())
      std::memcpy(entry.bytes, key.bytes.data(), std::min<std::size_t>(key.bytes.size(), entry.size));
    keys.push_back(entry);
  }

  // Only a placeholder so far, but it must be in the table before sorting and counting, because
  // "#KEY" counts itself.
  keys.push_back(record("#KEY", "ui32", 4, DeviceImage::fixedValue, false));
  // find() searches by this numeric order, and sorting also puts equal keys side by side, so
  // comparing neighbours finds every duplicate, including a profile key that repeats a built-in
  // one such as "FNum".
  std::sort(keys.begin(), keys.end(), [](const KeyRecord& a, const KeyRecord& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].key == keys[i - 1].key)
      throw std::runtime_error("machine profile: key " + keyText(keys[i].key) + " twice");
  }
  if (keys.size() > DeviceImage::maxKeys) throw std::runtime_error("machine profile: too many keys");
  // The size is final here. For 300 keys keyCountDisagreement() expects the bytes 0, 0, 1, 44.
  for (KeyRecord& entry : keys) {
    if (entry.key == SMCBytes::code("#KEY"))
      SMCBytes::encode(entry.type, 4, static_cast<double>(keys.size()), entry.bytes);
  }
  return keys;
}

// Copies one record out of the bytes at the cursor and moves the cursor on.
template <class Record>
Record take(const std::uint8_t*& cursor) {
  Record value;
  // memcpy, because the bytes need not be aligned for the record. Nothing here checks the end of
  // the buffer; parse() compares the whole length beforehand.
  std::memcpy(&value, cursor, sizeof(Record));
  cursor += sizeof(Record);
  return value;
}

// Whoever walks the keys goes by "#KEY": a count other than the table's would send the walk over
// indices the machine does not have (four billion of them, at worst). What the key answers must be
// its four stored bytes, read big-endian as the SMC's count, and they must be the table's. Absent
// when they agree, or when there is no four-byte "#KEY" (a walk then fails at the count).
std::optional<std::string> keyCountDisagreement(DeviceImage& image) {
  const KeyRecord* entry = image.find(SMCBytes::code("#KEY"));
  if (entry == nullptr) return std::nullopt;
  // A live role would answer with something other than the stored bytes, so comparing those would
  // prove nothing.
  if (entry->role != DeviceImage::fixedValue) return std::string("#KEY is not a stored count");
  if (entry->size != 4) return std::nullopt;
  // Each byte is widened to 32 unsigned bits before the shift, as a first byte of 0x80 or more
  // would otherwise reach the sign bit of an int.
  std::uint32_t count = std::uint32_t{entry->bytes[0]} << 24 | std::uint32_t{entry->bytes[1]} << 16 |
                        std::uint32_t{entry->bytes[2]} << 8 | std::uint32_t{entry->bytes[3]};
  if (count == image.keys.size()) return std::nullopt;
  return "#KEY says " + std::to_string(count) + " keys, the table holds " + std::to_string(image.keys.size());
}

}  // namespace

// parse() passes a header's counts and wants an exact match; DeviceFile::read() passes the limits
// to get the longest length allowed.
std::size_t DeviceImage::fileSize(std::uint32_t keys, std::uint32_t fans, std::uint32_t hid,
                                  std::uint32_t battery) {
  return sizeof(Header) + std::size_t{keys} * sizeof(KeyRecord) + std::size_t{fans} * sizeof(FanState) +
         std::size_t{hid} * sizeof(HIDRecord) + battery;
}

DeviceImage DeviceImage::build(const MachineProfile& profile) {
  DeviceImage image;
  image.keys = keysOf(profile);
  // Without a battery the text is empty and its stored length 0.
  image.battery = profile.battery ? profile.battery->dump() : std::string();
  if (profile.fans.size() > maxFans || profile.hid.size() > maxHID || image.battery.size() > maxBattery)
    throw std::runtime_error("machine profile: too large");

  // The header starts zeroed, so the sequence is 0, an even number, and a newly installed file
  // counts as whole.
  Header& header = image.header;
  std::memcpy(header.magic, magic, sizeof(magic));
  header.version = version;
  header.keyCount = static_cast<std::uint32_t>(image.keys.size());
  header.fanCount = static_cast<std::uint32_t>(profile.fans.size());
  header.hidCount = static_cast<std::uint32_t>(profile.hid.size());
  header.batteryLength = static_cast<std::uint32_t>(image.battery.size());
  header.modeNeedsUnlock = profile.fanTest ? 1 : 0;
  copyText(header.profile, profile.name);
  copyText(header.model, profile.model);
  header.autoStart = profile.autoStart;
  header.autoFull = profile.autoFull;
  header.fanRate = profile.fanRate;

  // A new fan runs at its minimum with that as its target: limits of 1200 and 6000 give 1200,
  // 6000, 1200, 1200 and mode 0.
  for (const auto& fan : profile.fans) image.fans.push_back({fan.min, fan.max, fan.min, fan.min, 0, 0});
  for (const auto& service : profile.hid) {
    HIDRecord entry{};
    // A product that is neither text nor a number leaves productKind at 0, absent.
    if (service.product.is_string()) {
      copyText(entry.product, service.product.get<std::string>());
      entry.productKind = 1;
    } else if (service.product.is_number()) {
      entry.productKind = 2;
      entry.productNumber = service.product.get<double>();
    }
    entry.dynamics = dynamicsOf(service.dynamics);
    image.hid.push_back(entry);
  }
  return image;
}

std::optional<DeviceImage> DeviceImage::parse(std::span<const std::uint8_t> bytes, std::string& problem) {
  if (bytes.size() < sizeof(Header)) {
    problem = "too short";
    return std::nullopt;
  }
  DeviceImage image;
  const std::uint8_t* cursor = bytes.data();
  image.header = take<Header>(cursor);
  const Header& header = image.header;
  // Checked before the counts, because a header of another version need not have them in the same
  // place.
  if (std::memcmp(header.magic, magic, sizeof(magic)) != 0 || header.version != version) {
    problem = "not a simulated SMC device of this version";
    return std::nullopt;
  }
  // The exact length is what keeps the loops below inside the bytes. It also refuses the extra
  // byte that DeviceFile::read() picks up when a file has grown.
  if (header.keyCount > maxKeys || header.fanCount > maxFans || header.hidCount > maxHID ||
      header.batteryLength > maxBattery ||
      fileSize(header.keyCount, header.fanCount, header.hidCount, header.batteryLength) != bytes.size()) {
    problem = "damaged";
    return std::nullopt;
  }
  image.keys.reserve(header.keyCount);
  for (std::uint32_t i = 0; i < header.keyCount; ++i) image.keys.push_back(take<KeyRecord>(cursor));
  for (std::uint32_t i = 0; i < header.fanCount; ++i) image.fans.push_back(take<FanState>(cursor));
  for (std::uint32_t i = 0; i < header.hidCount; ++i) image.hid.push_back(take<HIDRecord>(cursor));
  // The cursor has passed all records and stands at the battery text, which has no NUL and is
  // taken by its length.
  image.battery.assign(reinterpret_cast<const char*>(cursor), header.batteryLength);
  // Comes after the copying, since it looks "#KEY" up in the finished table.
  if (auto count = keyCountDisagreement(image)) {
    problem = "damaged: " + *count;
    return std::nullopt;
  }
  return image;
}

std::vector<std::uint8_t> DeviceImage::bytes() const {
  conversionCount.fetch_add(1, std::memory_order_relaxed);
  std::vector<std::uint8_t> out(byteSize(*this));
  std::uint8_t* cursor = out.data();
  auto put = [&cursor](const void* data, std::size_t size) {
    // An empty vector's data() may be null, which memcpy must not be given.
    if (size == 0) return;
    std::memcpy(cursor, data, size);
    cursor += size;
  };
  put(&header, sizeof(header));
  put(keys.data(), keys.size() * sizeof(KeyRecord));
  put(fans.data(), fans.size() * sizeof(FanState));
  put(hid.data(), hid.size() * sizeof(HIDRecord));
  put(battery.data(), battery.size());
  return out;
}

bool DeviceImage::sameAs(std::span<const std::uint8_t> stored) const {
  // Equal lengths keep every comparison below inside `stored`.
  if (stored.size() != byteSize(*this)) return false;
  const std::uint8_t* cursor = stored.data();
  // The same pieces in the same order as bytes() puts them.
  auto same = [&cursor](const void* data, std::size_t length) {
    if (length == 0) return true;
    const bool equal = std::memcmp(cursor, data, length) == 0;
    cursor += length;
    return equal;
  };
  // Stops at the first piece that differs. Bytes are compared, not values, so 0.0 and -0.0 differ,
  // and so does a header in which only the sequence has moved on.
  return same(&header, sizeof(header)) && same(keys.data(), keys.size() * sizeof(KeyRecord)) &&
         same(fans.data(), fans.size() * sizeof(FanState)) && same(hid.data(), hid.size() * sizeof(HIDRecord)) &&
         same(battery.data(), battery.size());
}

std::uint64_t DeviceImage::conversions() {
  return conversionCount.load(std::memory_order_relaxed);
}

std::string DeviceImage::profileName() const {
  return readText(header.profile);
}

std::string DeviceImage::modelName() const {
  return readText(header.model);
}

std::string DeviceImage::HIDRecord::productText() const {
  return readText(product);
}

DeviceImage::KeyRecord* DeviceImage::find(std::uint32_t key) {
  auto found = std::lower_bound(keys.begin(), keys.end(), key,
                                [](const KeyRecord& r, std::uint32_t k) { return r.key < k; });
  // The key is compared again because lower_bound gives only the place where it would belong. In
  // an unsorted table that place may be wrong, so a miss leads to the full scan, which a key that
  // does not exist always costs. The pointer is valid only until `keys` is resized.
  if (found != keys.end() && found->key == key) return &*found;
  for (KeyRecord& entry : keys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

DeviceImage::FanState* DeviceImage::fan(const KeyRecord& entry) {
  // The number may come from a file and be as high as 255. A key without a fan carries 0 and would
  // get the first fan, so callers must go by the role first.
  return entry.fan < fans.size() ? &fans[entry.fan] : nullptr;
}

}  // namespace ostrel
