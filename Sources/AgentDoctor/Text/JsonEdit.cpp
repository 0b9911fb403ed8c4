/*
 * Edits JSON by deleting bytes from the original text instead of writing it anew. JsonEdit::parse
 * lets the strict parser accept or refuse the text, then Scanner walks the same bytes and builds a
 * tree of Nodes holding offsets into them. find follows a path through that tree, and remove turns
 * the offsets of neighbouring items into a byte range to erase. Offsets hold for one text only, so
 * each erasure is followed by a fresh parse that replaces text and tree together.
 */
#include "AgentDoctor/Text/JsonEdit.h"

#include "Platform/Text/JsonText.h"
#include "Platform/Text/Utf8.h"

#include <cstdint>

namespace ostrel {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// A reader of a text that nlohmann has already accepted as JSON: it only finds where each value
// stands, and fails (none) on anything it does not expect rather than guessing.
class Scanner {
 public:
  // Starting at `at` instead of cutting the text keeps every offset relative to the whole text, a
  // byte order mark included.
  explicit Scanner(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::optional<JsonEdit::Node> document() {
    auto node = value(0);
    if (!node) return std::nullopt;
    space();
    if (at_ != text_.size()) return std::nullopt;
    return node;
  }

  // The decoded text of the string starting at `at` (its opening quote).
  static std::optional<std::string> decode(std::string_view text, std::size_t at, std::size_t* end) {
    // Checking for the quote here lets callers pass the start of any scalar: a number or `true`
    // simply gives none.
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::string result;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        if (end != nullptr) *end = i + 1;
        return result;
      }
      if (c != '\\') {
        result += c;
        continue;
      }
      // Stepping onto the escaped character keeps an escaped quote from being taken for the
      // closing one.
      if (++i >= text.size()) return std::nullopt;
      switch (text[i]) {
        case '"':
          result += '"';
          break;
        case '\\':
          result += '\\';
          break;
        case '/':
          result += '/';
          break;
        case 'b':
          result += '\b';
          break;
        case 'f':
          result += '\f';
          break;
        case 'n':
          result += '\n';
          break;
        case 'r':
          result += '\r';
          break;
        case 't':
          result += '\t';
          break;
        case 'u': {
          auto unit = JsonText::escapedUnit(text, i + 1);
          if (!unit) return std::nullopt;
          // Leaves i on the last hex digit, and the loop's own ++i then moves past the escape.
          i += 4;
          uint32_t code = *unit;
          // A high surrogate is only half a character. It is joined with the low one when a second
          // escape follows directly; i + 6 is that escape's last digit, so it must lie inside the
          // text.
          if (code >= 0xD800 && code <= 0xDBFF && i + 6 < text.size() && text[i + 1] == '\\' &&
              text[i + 2] == 'u') {
            if (const auto low = JsonText::escapedUnit(text, i + 3);
                low && *low >= 0xDC00 && *low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
              i += 6;
            }
          }
          Utf8::append(result, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Passes over white space first, then consumes c only when it stands there. On a mismatch the
  // other character stays unread, so callers can use this to try for an optional "," or closing
  // bracket.
  bool take(char c) {
    space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Recursive descent, with the root at depth 0. The depth limit bounds the recursion, and so the
  // stack that nested input can use.
  std::optional<JsonEdit::Node> value(std::size_t depth) {
    if (depth > JsonText::maximumDepth) return std::nullopt;
    space();
    if (at_ >= text_.size()) return std::nullopt;
    JsonEdit::Node node;
    // Set after the white space is passed and matched by `end` below, so a span covers the value
    // alone. In `{ "a" : 12 }` the member has keyBegin 2 and its value spans [8, 10), while the
    // object spans [0, 12).
    node.begin = at_;
    const char c = text_[at_];
    if (c == '{') {
      node.kind = JsonEdit::Node::Kind::object;
      ++at_;
      // The empty object is settled before the loop, which demands a key on each round. That is
      // also why `{"a":1,}` fails: after the comma, decode meets "}" instead of a quote.
      if (!take('}')) {
        do {
          space();
          JsonEdit::Member member;
          member.keyBegin = at_;
          std::size_t end = 0;
          auto key = decode(text_, at_, &end);
          if (!key) return std::nullopt;
          member.key = std::move(*key);
          at_ = end;
          if (!take(':')) return std::nullopt;
          auto inner = value(depth + 1);
          if (!inner) return std::nullopt;
          member.value = std::move(*inner);
          node.members.push_back(std::move(member));
        } while (take(','));
        if (!take('}')) return std::nullopt;
      }
    } else if (c == '[') {
      node.kind = JsonEdit::Node::Kind::array;
      ++at_;
      if (!take(']')) {
        do {
          auto inner = value(depth + 1);
          if (!inner) return std::nullopt;
          node.elements.push_back(std::move(*inner));
        } while (take(','));
        if (!take(']')) return std::nullopt;
      }
    } else if (c == '"') {
      std::size_t end = 0;
      // Only the end is wanted here; the decoded text is dropped and made again by string() when
      // asked for.
      if (!decode(text_, at_, &end)) return std::nullopt;
      at_ = end;
    } else {
      // A number, true, false or null: what nlohmann accepted runs up to the next delimiter.
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
             text_[at_] != ' ' && text_[at_] != '\t' && text_[at_] != '\n' && text_[at_] != '\r')
        ++at_;
      // An empty run means a delimiter stands where a value should, as in `[,]`.
      if (at_ == node.begin) return std::nullopt;
    }
    node.end = at_;
    return node;
  }

  std::string_view text_;
  std::size_t at_;
};

const JsonEdit::Node* step(const JsonEdit::Node& node, const std::variant<std::string, std::size_t>& way) {
  if (const auto* key = std::get_if<std::string>(&way)) {
    if (node.kind != JsonEdit::Node::Kind::object) return nullptr;
    // Searched from the back, so that the last of several members with the same key is found.
    for (auto member = node.members.rbegin(); member != node.members.rend(); ++member) {
      if (member->key == *key) return &member->value;
    }
    return nullptr;
  }
  const std::size_t index = std::get<std::size_t>(way);
  if (node.kind != JsonEdit::Node::Kind::array || index >= node.elements.size()) return nullptr;
  return &node.elements[index];
}

}  // namespace

std::optional<JsonEdit> JsonEdit::parse(std::string text) {
  const std::size_t start = std::string_view(text).starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
  // This check must come first: Scanner takes any run up to a delimiter as a scalar, so on its own
  // it would let a word like `tru` pass.
  if (JsonText::parse(std::string_view(text).substr(start)).is_discarded()) return std::nullopt;
  auto root = Scanner(text, start).document();
  if (!root) return std::nullopt;
  // Moving the text is fine after scanning, since nodes keep offsets and decoded keys, not
  // pointers or views into it.
  return JsonEdit(std::move(text), std::move(*root));
}

// An empty path gives the root. The pointer leads into this object's own tree, so it must not be
// used after a remove that changed something.
const JsonEdit::Node* JsonEdit::find(const Path& path) const {
  const Node* node = &root_;
  for (const auto& way : path) {
    node = step(*node, way);
    if (node == nullptr) return nullptr;
  }
  return node;
}

std::string_view JsonEdit::textOf(const Node& node) const {
  return std::string_view(text_).substr(node.begin, node.end - node.begin);
}

std::optional<std::string> JsonEdit::string(const Node& node) const {
  if (node.kind != Node::Kind::scalar) return std::nullopt;
  return Scanner::decode(text_, node.begin, nullptr);
}

// A key is removed round by round until no member of that name is left, while a position is
// removed once. An empty path names the root, which cannot be removed.
bool JsonEdit::remove(const Path& path) {
  if (path.empty()) return false;
  bool removed = false;
  // One item at a time, the text read again after each, so every offset stays true.
  while (true) {
    // Looked up again on each round, because the assignment at the end of the last one replaced
    // the tree that the old pointer led into.
    const Node* parent = find(Path(path.begin(), path.end() - 1));
    if (parent == nullptr) return removed;
    // The items of the container as [start, end) spans, and the one to remove.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::optional<std::size_t> target;
    const auto& way = path.back();
    if (const auto* key = std::get_if<std::string>(&way)) {
      if (parent->kind != Node::Kind::object) return removed;
      for (std::size_t i = 0; i < parent->members.size(); ++i) {
        const Member& member = parent->members[i];
        spans.emplace_back(member.keyBegin, member.value.end);
        if (!target && member.key == *key) target = i;
      }
    } else {
      if (parent->kind != Node::Kind::array) return removed;
      for (const Node& element : parent->elements) spans.emplace_back(element.begin, element.end);
      if (std::get<std::size_t>(way) < spans.size()) target = std::get<std::size_t>(way);
    }
    if (!target) return removed;
    std::size_t from = 0;
    std::size_t to = 0;
    // Three cases, so that no comma is left over. In `[1, 2, 3]` the spans are [1,2), [4,5) and
    // [7,8): removing position 1 erases [4,7) and gives `[1, 3]`, removing position 2 erases [5,8)
    // and gives `[1, 2]`. A sole item goes with all the space around it.
    if (spans.size() == 1) {
      from = parent->begin + 1;  // all between the brackets
      to = parent->end - 1;
    } else if (*target + 1 < spans.size()) {
      from = spans[*target].first;  // the item, its comma and the space before the next one
      to = spans[*target + 1].first;
    } else {
      from = spans[*target - 1].second;  // the comma after the one before, and the item
      to = spans[*target].second;
    }
    // Works on a copy, so this document keeps its matching text and tree if the result does not
    // parse.
    std::string text = text_;
    text.erase(from, to - from);
    auto edited = parse(std::move(text));
    if (!edited) return removed;  // cannot happen for a document that parsed
    *this = std::move(*edited);
    removed = true;
    // A second round would hit the element that has just moved into this position.
    if (std::holds_alternative<std::size_t>(way)) return true;
  }
}

}  // namespace ostrel
