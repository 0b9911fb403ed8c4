#include "Platform/Defaults/PropertyListNesting.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ostrel::PropertyListNesting {
namespace {

std::string tooDeep(std::size_t limit) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

bool startsTag(std::string_view rest, std::string_view name) {
  if (!rest.starts_with(name)) return false;
  rest.remove_prefix(name.size());
  return rest.empty() || rest.front() == '>' || rest.front() == '/' || rest.front() == ' ' ||
         rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r';
}

std::optional<std::string> xmlProblem(std::string_view bytes, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
    std::string_view rest = bytes.substr(at + 1);
    bool closing = rest.starts_with("/");
    if (closing) rest.remove_prefix(1);
    if (!startsTag(rest, "array") && !startsTag(rest, "dict")) continue;
    if (closing) {
      if (depth > 0) --depth;
      continue;
    }
    std::size_t end = rest.find('>');
    if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/') continue;  // <array/>
    if (++depth > limit) return tooDeep(limit);
  }
  return std::nullopt;
}

// The binary format: "bplist00", objects, an offset table, and a 32-byte trailer giving the size
// of offsets and of object references, the number of objects, the top object and where the offset
// table starts. Containers: 0xA array and 0xC set (count, then that many references), 0xD
// dictionary (count, then twice that many references). A count of 15 or more is written as 0xF
// followed by an integer object.
class BinaryList {
 public:
  explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::string> problem(std::size_t limit) {
    if (bytes_.size() < 8 + 32) return std::nullopt;
    std::size_t trailer = bytes_.size() - 32;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    std::uint64_t count = number(trailer + 8, 8).value_or(0);
    std::uint64_t top = number(trailer + 16, 8).value_or(0);
    offsetTable_ = number(trailer + 24, 8).value_or(0);
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || count == 0 ||
        count > bytes_.size() || top >= count || offsetTable_ >= bytes_.size()) {
      return std::nullopt;  // not a list the library will build
    }
    objects_ = count;

    // Longest chain of containers from the top, each object walked once: 0 unseen, 1 on the
    // current path, 2 done (its depth known).
    std::vector<std::uint8_t> state(objects_, 0);
    std::vector<std::uint32_t> depth(objects_, 0);
    struct Frame {
      std::uint64_t object;
      std::vector<std::uint64_t> children;
      std::size_t next = 0;
    };
    std::vector<Frame> path;
    path.push_back({top, children(top)});
    state[top] = 1;
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.next < frame.children.size()) {
        std::uint64_t child = frame.children[frame.next++];
        if (child >= objects_) continue;
        if (state[child] == 1) return "refers to itself";
        if (state[child] == 2) continue;
        state[child] = 1;
        path.push_back({child, children(child)});
        if (path.size() > limit + 1) return tooDeep(limit);
        continue;
      }
      std::uint32_t own = frame.children.empty() && !container(frame.object) ? 0 : 1;
      std::uint32_t below = 0;
      for (std::uint64_t child : frame.children) {
        if (child < objects_) below = std::max(below, depth[child]);
      }
      depth[frame.object] = own + below;
      if (depth[frame.object] > limit) return tooDeep(limit);
      state[frame.object] = 2;
      path.pop_back();
    }
    return std::nullopt;
  }

 private:
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  std::optional<std::uint64_t> number(std::size_t at, std::size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | byte(at + i);
    return value;
  }

  std::optional<std::size_t> offsetOf(std::uint64_t object) const {
    auto offset = number(static_cast<std::size_t>(offsetTable_ + object * offsetSize_), offsetSize_);
    if (!offset || *offset >= bytes_.size()) return std::nullopt;
    return static_cast<std::size_t>(*offset);
  }

  bool container(std::uint64_t object) const {
    auto at = offsetOf(object);
    if (!at) return false;
    std::uint8_t kind = byte(*at) >> 4;
    return kind == 0xA || kind == 0xC || kind == 0xD;
  }

  // The objects a container refers to; nothing for anything else or for what cannot be read.
  std::vector<std::uint64_t> children(std::uint64_t object) const {
    auto at = offsetOf(object);
    if (!at) return {};
    std::uint8_t marker = byte(*at);
    std::uint8_t kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return {};
    std::size_t cursor = *at + 1;
    std::uint64_t count = marker & 0xF;
    if (count == 0xF) {
      if (cursor >= bytes_.size() || (byte(cursor) >> 4) != 0x1) return {};
      std::size_t size = std::size_t{1} << (byte(cursor) & 0x3);
      auto value = number(cursor + 1, size);
      if (!value) return {};
      count = *value;
      cursor += 1 + size;
    }
    if (kind == 0xD) count *= 2;
    if (count > (bytes_.size() - std::min(cursor, bytes_.size())) / refSize_) return {};
    std::vector<std::uint64_t> refs;
    refs.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      refs.push_back(*number(cursor + static_cast<std::size_t>(i) * refSize_, refSize_));
    }
    return refs;
  }

  std::string_view bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t offsetTable_ = 0;
};

}  // namespace

std::optional<std::string> problem(std::string_view bytes, std::size_t limit) {
  if (bytes.starts_with("bplist00")) return BinaryList(bytes).problem(limit);
  return xmlProblem(bytes, limit);
}

}  // namespace ostrel::PropertyListNesting
