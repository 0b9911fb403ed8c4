#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Binary property lists ("bplist00") put together object by object, for lists no writer would
// make: objects shared by many references, references that loop or point nowhere.
namespace ostrel::testing::BinaryPropertyList {

// `value` big-endian in `size` bytes.
inline std::string bigEndian(std::uint64_t value, int size) {
  std::string out;
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

// A marker of `kind` (0x4 data, 0x5 ASCII text, 0xA array, 0xD dictionary ...) with its count,
// written after it as an integer object from 15 on.
inline std::string marker(int kind, std::uint64_t count) {
  if (count < 15) return std::string(1, static_cast<char>(kind << 4 | static_cast<int>(count)));
  return std::string(1, static_cast<char>(kind << 4 | 0xF)) + "\x13" + bigEndian(count, 8);
}

inline std::string ascii(const std::string& text) {
  return marker(0x5, text.size()) + text;
}

// An array of references to the objects numbered, each in `referenceSize` bytes.
inline std::string array(const std::vector<std::uint64_t>& references, int referenceSize = 4) {
  std::string out = marker(0xA, references.size());
  for (std::uint64_t reference : references) out += bigEndian(reference, referenceSize);
  return out;
}

// A dictionary of (key, value) references.
inline std::string dictionary(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries,
                              int referenceSize = 4) {
  std::string out = marker(0xD, entries.size());
  for (const auto& entry : entries) out += bigEndian(entry.first, referenceSize);
  for (const auto& entry : entries) out += bigEndian(entry.second, referenceSize);
  return out;
}

// The whole list: header, the objects (object `top` on top), offset table and trailer.
inline std::string list(const std::vector<std::string>& objects, int referenceSize = 4,
                        std::uint64_t top = 0) {
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(bytes.size());
    bytes += object;
  }
  const std::uint64_t table = bytes.size();
  for (std::uint64_t offset : offsets) bytes += bigEndian(offset, 8);
  bytes += std::string(6, '\0');
  bytes += static_cast<char>(8);  // offset size
  bytes += static_cast<char>(referenceSize);
  bytes += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
  return bytes;
}

// {"a": [[...]], key: text ...}: `levels` arrays below "a", each holding two references to the
// next, the last holding an empty array, beside the texts given. Small on disk, yet
// 2^(levels+1) - 1 values below "a" once every reference is built (28 levels: over half a
// billion).
inline std::string doublingArrays(int levels,
                                  const std::vector<std::pair<std::string, std::string>>& texts = {}) {
  std::vector<std::string> objects{"", ascii("a")};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries{{1, 2}};
  for (std::uint64_t level = 0; level < std::uint64_t(levels); ++level)
    objects.push_back(array({level + 3, level + 3}));
  objects.push_back(array({}));
  for (const auto& [key, text] : texts) {
    entries.emplace_back(objects.size(), objects.size() + 1);
    objects.push_back(ascii(key));
    objects.push_back(ascii(text));
  }
  objects[0] = dictionary(entries);
  return list(objects);
}

}  // namespace ostrel::testing::BinaryPropertyList
