#include "Platform/PropertyListBounds.h"

#include "Platform/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ostrel::PropertyListBounds {
namespace {

constexpr std::string_view unreadable = PropertyList::notAList;

std::string tooDeep(std::size_t limit) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

std::string tooMany(std::uint64_t limit) {
  return "holds more than " + std::to_string(limit) + " values";
}

std::string tooLarge(std::uint64_t limit) {
  return limit % (1024 * 1024) == 0 ? "holds more than " + std::to_string(limit / (1024 * 1024)) + " MiB"
                                    : "holds more than " + std::to_string(limit) + " bytes";
}

// a + b, held at `cap` (both are at most cap, so nothing overflows).
std::uint64_t add(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  return std::min(a + b, cap);
}

bool startsTag(std::string_view rest, std::string_view name) {
  if (!rest.starts_with(name)) return false;
  rest.remove_prefix(name.size());
  return rest.empty() || rest.front() == '>' || rest.front() == '/' || rest.front() == ' ' ||
         rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r';
}

// Every opening tag ("<string>", "<true/>", "<key>") is taken for a value; "<?xml", "<!DOCTYPE"
// and closing tags are not.
std::optional<std::string> xmlProblem(std::string_view bytes, const Limits& limits) {
  if (bytes.size() > limits.bytes) return tooLarge(limits.bytes);
  std::size_t depth = 0;
  std::uint64_t values = 0;
  for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
    std::string_view rest = bytes.substr(at + 1);
    if (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest.front())) && ++values > limits.values)
      return tooMany(limits.values);
    bool closing = rest.starts_with("/");
    if (closing) rest.remove_prefix(1);
    if (!startsTag(rest, "array") && !startsTag(rest, "dict")) continue;
    if (closing) {
      if (depth > 0) --depth;
      continue;
    }
    std::size_t end = rest.find('>');
    if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/') continue;  // <array/>
    if (++depth > limits.depth) return tooDeep(limits.depth);
  }
  return std::nullopt;
}

// The binary format: "bplist00", objects, an offset table, and a 32-byte trailer giving the size
// of offsets and of object references, the number of objects, the top object and where the offset
// table starts. Each object starts with a marker byte, its kind in the high half and a count in
// the low one; a count of 15 is written as 0xF followed by an integer object (0x1n, 2^n bytes):
//   0x4 data, 0x5 ASCII text (count bytes), 0x6 UTF-16 text (count units)
//   0xA array, 0xB ordered set, 0xC set (count references), 0xD dictionary (count key references,
//   then count value references)
// and null, booleans, integers, reals, dates and identifiers, which hold no text.
class BinaryList {
 public:
  BinaryList(std::string_view bytes, const Limits& limits) : bytes_(bytes), limits_(limits) {}

  std::optional<std::string> problem() {
    if (bytes_.size() < 8 + 32) return std::string(unreadable);
    const std::size_t trailer = bytes_.size() - 32;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    const std::uint64_t count = *number(trailer + 8, 8);
    const std::uint64_t top = *number(trailer + 16, 8);
    offsetTable_ = *number(trailer + 24, 8);
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || count == 0 ||
        count > trailer || top >= count || offsetTable_ >= trailer ||
        count > (trailer - offsetTable_) / offsetSize_) {
      return std::string(unreadable);
    }
    objects_ = count;

    // Each object reachable from the top is read once; what it expands to (depth, values, bytes)
    // is kept, so a shared object adds its whole expansion at every reference without being
    // walked again. State: 0 unseen, 1 on the current path, 2 done.
    std::vector<std::uint8_t> state(objects_, 0);
    std::vector<std::uint32_t> depth(objects_, 0);
    std::vector<std::uint64_t> values(objects_, 0);
    std::vector<std::uint64_t> sizes(objects_, 0);
    struct Frame {
      std::uint64_t object;
      Object read;
      std::size_t next = 0;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t object) -> bool {
      auto read = this->read(object);
      if (!read) return false;
      state[object] = 1;
      path.push_back({object, std::move(*read)});
      return true;
    };
    if (!enter(top)) return std::string(unreadable);
    const std::uint64_t valueCap = limits_.values + 1;
    const std::uint64_t byteCap = limits_.bytes + 1;
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.next < frame.read.children.size()) {
        const std::uint64_t child = frame.read.children[frame.next++];
        if (state[child] == 1) return "refers to itself";
        if (state[child] == 2) continue;
        if (!enter(child)) return std::string(unreadable);
        if (path.size() > limits_.depth + 1) return tooDeep(limits_.depth);
        continue;
      }
      std::uint32_t below = 0;
      std::uint64_t count = 1;
      std::uint64_t size = std::min(frame.read.bytes, byteCap);
      for (const std::uint64_t child : frame.read.children) {
        below = std::max(below, depth[child]);
        count = add(count, values[child], valueCap);
        size = add(size, sizes[child], byteCap);
      }
      const std::uint64_t object = frame.object;
      depth[object] = (frame.read.container ? 1 : 0) + below;
      values[object] = count;
      sizes[object] = size;
      if (depth[object] > limits_.depth) return tooDeep(limits_.depth);
      if (count > limits_.values) return tooMany(limits_.values);
      if (size > limits_.bytes) return tooLarge(limits_.bytes);
      state[object] = 2;
      path.pop_back();
    }
    return std::nullopt;
  }

 private:
  struct Object {
    bool container = false;
    std::uint64_t bytes = 0;              // text and data it holds itself, as built
    std::vector<std::uint64_t> children;  // references, each a valid object number
  };

  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  std::optional<std::uint64_t> number(std::size_t at, std::size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | byte(at + i);
    return value;
  }

  // The object as the library would build it; none when any part of it cannot be read.
  std::optional<Object> read(std::uint64_t object) const {
    auto offset = number(static_cast<std::size_t>(offsetTable_ + object * offsetSize_), offsetSize_);
    if (!offset || *offset >= bytes_.size()) return std::nullopt;
    std::size_t cursor = static_cast<std::size_t>(*offset);
    const std::uint8_t marker = byte(cursor++);
    const std::uint8_t kind = marker >> 4;
    Object result;
    if (kind <= 0x3 || kind == 0x8) return result;  // null, booleans, numbers, dates, identifiers
    std::uint64_t count = marker & 0xF;
    if (count == 0xF) {
      if (cursor >= bytes_.size() || (byte(cursor) >> 4) != 0x1 || (byte(cursor) & 0xF) > 3)
        return std::nullopt;
      const std::size_t size = std::size_t{1} << (byte(cursor) & 0xF);
      auto value = number(cursor + 1, size);
      if (!value) return std::nullopt;
      count = *value;
      cursor += 1 + size;
    }
    switch (kind) {
      case 0x4:  // data
      case 0x5:  // ASCII text
      case 0x7:  // UTF-8 text
        result.bytes = count;
        return result;
      case 0x6:  // UTF-16 text: up to three bytes of UTF-8 per unit
        result.bytes = count > UINT64_MAX / 3 ? UINT64_MAX : count * 3;
        return result;
      case 0xA:
      case 0xB:
      case 0xC:
      case 0xD:
        break;
      default:
        return result;
    }
    result.container = true;
    if (kind == 0xD) {
      if (count > UINT64_MAX / 2) return std::nullopt;
      count *= 2;
    }
    if (count > (bytes_.size() - cursor) / refSize_) return std::nullopt;
    result.children.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t child = *number(cursor + static_cast<std::size_t>(i) * refSize_, refSize_);
      if (child >= objects_) return std::nullopt;
      result.children.push_back(child);
    }
    return result;
  }

  std::string_view bytes_;
  Limits limits_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t offsetTable_ = 0;
};

}  // namespace

std::optional<std::string> problem(std::string_view bytes, const Limits& limits) {
  if (bytes.starts_with("bplist00")) return BinaryList(bytes, limits).problem();
  return xmlProblem(bytes, limits);
}

}  // namespace ostrel::PropertyListBounds
