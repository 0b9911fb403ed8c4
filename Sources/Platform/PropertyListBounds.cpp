#include "Platform/PropertyListBounds.h"

#include "Platform/PropertyList.h"

#include <algorithm>
#include <array>
#include <unordered_map>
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

std::string amount(std::uint64_t bytes) {
  return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                    : std::to_string(bytes) + " bytes";
}

std::string tooLarge(std::uint64_t limit) {
  return "holds more than " + amount(limit);
}

// a + b, held at `cap` (both are at most cap, so nothing overflows).
std::uint64_t add(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  return std::min(a + b, cap);
}

// XML's white space, as the library takes it inside tags and between elements.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The elements of a property list: `text` stands for <string>, <integer>, <real>, <date> and
// <data>, whose content is characters; `boolean` for <true> and <false>, which hold nothing.
enum class Element : std::uint8_t { plist, array, dict, key, text, boolean };

struct Tag {
  Element element;
  std::string_view name;
  bool empty;  // "<array/>"
};

// An XML list read element by element (see the header for the form it takes). Reading stops at
// the first problem, which the result then holds.
class XmlList {
 public:
  XmlList(std::string_view bytes, const Limits& limits, std::pmr::memory_resource* memory)
      : bytes_(bytes), limits_(limits), open_(memory) {}

  Measure measure() {
    result_.bytes = bytes_.size();
    if (bytes_.size() > limits_.file) return fail(fileTooLarge(limits_.file));
    if (bytes_.size() > limits_.bytes) return fail(tooLarge(limits_.bytes));
    if (!skipOthers()) return result_;
    if (bytes_.substr(at_).starts_with("<!DOCTYPE") && !(skipDeclaration() && skipOthers())) return result_;
    std::optional<Tag> tag = openTag();
    if (!tag) return result_;
    const bool wrapped = tag->element == Element::plist;
    if (wrapped) {
      if (tag->empty || !skipOthers() || !(tag = openTag())) return unread();
    }
    if (!value(*tag) || !skipOthers()) return result_;
    if (wrapped && !(closeTag("plist") && skipOthers())) return result_;
    if (at_ != bytes_.size()) return unread();  // a second value, or text after the list
    return result_;
  }

 private:
  // What an open container waits for next: any value in an array; a key, then its value, in a
  // dictionary.
  enum Waiting : std::uint8_t { item, key, keyedValue };

  Measure fail(std::string problem) {
    if (!result_.problem) result_.problem = std::move(problem);
    return result_;
  }
  Measure unread() { return fail(std::string(unreadable)); }

  std::string_view rest() const { return bytes_.substr(at_); }

  void skipBlanks() {
    while (at_ < bytes_.size() && isBlank(bytes_[at_])) ++at_;
  }

  // Skips to just past `end`, found after `from`; false when there is none or `nul` is false and
  // a NUL byte lies before it.
  bool skipPast(std::string_view end, std::size_t from, bool nul) {
    const std::size_t found = bytes_.find(end, from);
    if (found == std::string_view::npos ||
        (!nul && bytes_.substr(at_, found - at_).find('\0') != std::string_view::npos)) {
      unread();
      return false;
    }
    at_ = found + end.size();
    return true;
  }

  // White space, comments and processing instructions, the only things allowed between elements.
  bool skipOthers() {
    for (;;) {
      skipBlanks();
      const std::string_view next = rest();
      if (next.starts_with("<!--")) {
        if (!skipPast("-->", at_ + 4, false)) return false;
      } else if (next.starts_with("<?") && next.size() > 2 && isLetter(next[2])) {
        if (!skipPast("?>", at_ + 2, false)) return false;
      } else {
        return true;
      }
    }
  }

  // <!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/...">, without
  // an internal subset ("[...]") or anything but double quotes around its texts.
  bool skipDeclaration() {
    at_ += 9;
    if (at_ >= bytes_.size() || !isBlank(bytes_[at_])) return unread(), false;
    bool quoted = false;
    for (; at_ < bytes_.size(); ++at_) {
      const char c = bytes_[at_];
      if (c == '\0' || c == '[' || c == '<' || c == '\'') break;
      if (c == '"') quoted = !quoted;
      if (c == '>' && !quoted) {
        ++at_;
        return true;
      }
    }
    unread();
    return false;
  }

  // The opening tag at the reader: a known element's name ending in ">", "/>" or white space
  // (then only <plist> takes attributes, name="value").
  std::optional<Tag> openTag() {
    static constexpr std::array<std::pair<std::string_view, Element>, 11> names{{
        {"plist", Element::plist},
        {"array", Element::array},
        {"dict", Element::dict},
        {"key", Element::key},
        {"string", Element::text},
        {"integer", Element::text},
        {"real", Element::text},
        {"date", Element::text},
        {"data", Element::text},
        {"true", Element::boolean},
        {"false", Element::boolean},
    }};
    if (!rest().starts_with('<')) return unread(), std::nullopt;
    std::size_t end = at_ + 1;
    while (end < bytes_.size() && isLetter(bytes_[end])) ++end;
    const std::string_view name = bytes_.substr(at_ + 1, end - at_ - 1);
    const auto known =
        std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == name; });
    if (known == names.end()) return unread(), std::nullopt;
    Tag tag{known->second, known->first, false};
    at_ = end;
    while (at_ < bytes_.size() && isBlank(bytes_[at_])) {
      skipBlanks();
      if (tag.element == Element::plist && at_ < bytes_.size() && isLetter(bytes_[at_]) && !attribute())
        return std::nullopt;
    }
    if (rest().starts_with("/>")) {
      tag.empty = true;
      at_ += 2;
    } else if (rest().starts_with('>')) {
      ++at_;
    } else {
      return unread(), std::nullopt;
    }
    return tag;
  }

  // name="value", the value without quotes, angle brackets or NUL bytes.
  bool attribute() {
    while (at_ < bytes_.size() && (isLetter(bytes_[at_]) || bytes_[at_] == ':' || bytes_[at_] == '-' ||
                                   bytes_[at_] == '_' || bytes_[at_] == '.'))
      ++at_;
    skipBlanks();
    if (!rest().starts_with('=')) return unread(), false;
    ++at_;
    skipBlanks();
    if (!rest().starts_with('"')) return unread(), false;
    const std::size_t close = bytes_.find('"', at_ + 1);
    if (close == std::string_view::npos ||
        bytes_.substr(at_ + 1, close - at_ - 1).find_first_of(std::string_view("<>\0", 3)) !=
            std::string_view::npos)
      return unread(), false;
    at_ = close + 1;
    return true;
  }

  // "</name>", white space allowed before the ">".
  bool closeTag(std::string_view name) {
    if (!rest().starts_with("</") || !rest().substr(2).starts_with(name)) return unread(), false;
    at_ += 2 + name.size();
    skipBlanks();
    if (!rest().starts_with('>')) return unread(), false;
    ++at_;
    return true;
  }

  // A text's content up to and with its closing tag: characters (NUL bytes included: the library
  // keeps them, and readers refuse them), references, comments and CDATA sections.
  bool text(std::string_view name) {
    for (;;) {
      const std::size_t next = bytes_.find('<', at_);
      if (next == std::string_view::npos) return unread(), false;
      at_ = next;
      if (rest().starts_with("<!--")) {
        if (!skipPast("-->", at_ + 4, false)) return false;
      } else if (rest().starts_with("<![CDATA[")) {
        if (!skipPast("]]>", at_ + 9, true)) return false;
      } else {
        return closeTag(name);
      }
    }
  }

  // One more value, `element`, where the innermost open container (or the top) takes one.
  bool counts(Element element) {
    const Waiting waiting = open_.empty() ? item : static_cast<Waiting>(open_.back());
    if ((element == Element::key) != (waiting == key) || element == Element::plist) return unread(), false;
    if (waiting != item) open_.back() = waiting == key ? keyedValue : key;
    if (++result_.values > limits_.values) return fail(tooMany(limits_.values)), false;
    if (element == Element::array || element == Element::dict) {
      result_.depth = std::max(result_.depth, open_.size() + 1);
      if (result_.depth > limits_.depth) return fail(tooDeep(limits_.depth)), false;
    }
    return true;
  }

  // The value whose opening tag was just read, whole: for a container, everything up to its
  // closing tag. Containers are followed without recursion, one byte each on `open_`.
  bool value(Tag tag) {
    for (;;) {
      if (!counts(tag.element)) return false;
      if (!tag.empty) {
        if (tag.element == Element::array) {
          open_.push_back(item);
        } else if (tag.element == Element::dict) {
          open_.push_back(key);
        } else if (tag.element == Element::boolean) {
          if (!closeTag(tag.name)) return false;  // "<true></true>": nothing inside
        } else if (!text(tag.name)) {
          return false;
        }
      }
      // The next value of the innermost open container, past the ends of those it closes.
      for (;;) {
        if (open_.empty()) return true;
        if (!skipOthers()) return false;
        if (!rest().starts_with("</")) break;
        if (!closeTag(open_.back() == item ? "array" : "dict") || open_.back() == keyedValue)
          return unread(), false;
        open_.pop_back();
      }
      std::optional<Tag> next = openTag();
      if (!next) return false;
      tag = *next;
    }
  }

  std::string_view bytes_;
  Limits limits_;
  std::size_t at_ = 0;
  std::pmr::vector<std::uint8_t> open_;  // what each open container waits for
  Measure result_;
};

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
  BinaryList(std::string_view bytes, const Limits& limits, std::pmr::memory_resource* memory)
      : bytes_(bytes), limits_(limits), reached_(memory), path_(memory) {}

  Measure measure() {
    Measure result;
    result.problem = walk();
    if (!result.problem && !reached_.empty()) {
      const Expansion& top = reached_.at(top_);
      result.depth = top.depth;
      result.values = top.values;
      result.bytes = top.bytes;
    }
    return result;
  }

 private:
  // What an object expands to once built.
  struct Expansion {
    std::uint64_t values = 1;
    std::uint64_t bytes = 0;
    std::size_t depth = 0;
    bool done = false;  // false while the object is being walked
  };

  // An object's marker, read: a container's references lie at `references`.
  struct Object {
    bool container = false;
    std::uint64_t bytes = 0;  // text and data it holds itself, as built
    std::uint64_t count = 0;  // references
    std::size_t references = 0;
  };

  // A container being walked, with the expansion of what it holds so far.
  struct Frame {
    std::uint64_t object;
    Object read;
    std::uint64_t next = 0;
    Expansion sum;
  };

  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  std::optional<std::uint64_t> number(std::size_t at, std::size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | byte(at + i);
    return value;
  }

  std::optional<std::string> walk() {
    if (bytes_.size() > limits_.file) return fileTooLarge(limits_.file);
    if (bytes_.size() < 8 + 32) return std::string(unreadable);
    const std::size_t trailer = bytes_.size() - 32;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    const std::uint64_t count = *number(trailer + 8, 8);
    top_ = *number(trailer + 16, 8);
    offsetTable_ = *number(trailer + 24, 8);
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || count == 0 ||
        count > trailer || top_ >= count || offsetTable_ >= trailer ||
        count > (trailer - offsetTable_) / offsetSize_) {
      return std::string(unreadable);
    }
    objects_ = count;

    // Each object reachable from the top is read once; what it expands to is kept, so a shared
    // object adds its whole expansion at every reference without being walked again. Every sum
    // is checked as it grows: a container refuses the list as soon as what it holds so far passes
    // a limit, before reading its further references.
    if (auto problem = enter(top_)) return problem;
    while (!path_.empty()) {
      Frame& frame = path_.back();
      if (frame.next < frame.read.count) {
        const std::uint64_t child =
            *number(frame.read.references + static_cast<std::size_t>(frame.next++) * refSize_, refSize_);
        if (child >= objects_) return std::string(unreadable);
        if (const auto found = reached_.find(child); found != reached_.end()) {
          if (!found->second.done) return "refers to itself";
          if (auto problem = include(found->second)) return problem;
          continue;
        }
        if (auto problem = enter(child)) return problem;
        continue;
      }
      Expansion whole = frame.sum;
      whole.depth += 1;
      whole.done = true;
      reached_[frame.object] = whole;
      path_.pop_back();
      if (!path_.empty())
        if (auto problem = include(whole)) return problem;
    }
    return std::nullopt;
  }

  // Adds what a child expands to to the innermost open container, refusing what passes a limit.
  std::optional<std::string> include(const Expansion& child) {
    Expansion& sum = path_.back().sum;
    sum.values = add(sum.values, child.values, limits_.values + 1);
    sum.bytes = add(sum.bytes, child.bytes, limits_.bytes + 1);
    sum.depth = std::max(sum.depth, child.depth);
    if (path_.size() + sum.depth > limits_.depth) return tooDeep(limits_.depth);
    if (sum.values > limits_.values) return tooMany(limits_.values);
    if (sum.bytes > limits_.bytes) return tooLarge(limits_.bytes);
    return std::nullopt;
  }

  // Reaches an object first: a container is walked from here on, anything else is done at once.
  std::optional<std::string> enter(std::uint64_t object) {
    // Each object reached counts at least once in the list as built.
    if (reached_.size() >= limits_.values) return tooMany(limits_.values);
    auto read = this->read(object);
    if (!read) return std::string(unreadable);
    Expansion own{.values = 1, .bytes = std::min(read->bytes, limits_.bytes + 1)};
    if (read->container) {
      if (read->count >= limits_.values) return tooMany(limits_.values);  // before any reference is read
      if (path_.size() + 1 > limits_.depth) return tooDeep(limits_.depth);
      reached_.emplace(object, Expansion{.done = false});
      path_.push_back({object, *read, 0, own});
      return std::nullopt;
    }
    own.done = true;
    reached_.emplace(object, own);
    if (path_.empty()) {
      if (own.bytes > limits_.bytes) return tooLarge(limits_.bytes);
      return std::nullopt;
    }
    return include(own);
  }

  // The object as the library would build it; none when its marker or count cannot be read or
  // its references run past the end.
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
    result.count = count;
    result.references = cursor;
    return result;
  }

  std::string_view bytes_;
  Limits limits_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t offsetTable_ = 0;
  std::uint64_t top_ = 0;
  std::pmr::unordered_map<std::uint64_t, Expansion> reached_;
  std::pmr::vector<Frame> path_;  // the containers from the top down to the one being walked
};

}  // namespace

std::string fileTooLarge(std::uint64_t limit) {
  return "larger than " + amount(limit);
}

Measure measure(std::string_view bytes, const Limits& limits, std::pmr::memory_resource* memory) {
  if (bytes.starts_with("bplist00")) return BinaryList(bytes, limits, memory).measure();
  return XmlList(bytes, limits, memory).measure();
}

std::optional<std::string> problem(std::string_view bytes, const Limits& limits) {
  return measure(bytes, limits).problem;
}

}  // namespace ostrel::PropertyListBounds
