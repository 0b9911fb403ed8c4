#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel {

// A JSON text as it is written, with where each value stands in it, so that a repair removes one
// member or element by deleting its bytes and leaves every other byte as it was: a byte order
// mark, CRLF line ends, the indentation, duplicate keys, "-0", integers too large for a double,
// the order of keys. Removing an item takes the item and the separator between it and its
// neighbour; an object or array left empty becomes "{}" or "[]".
//
// Keys are compared decoded ("\u0041" is "A"). Where an object holds a key twice, JSON readers
// take the last value: a path goes through the last member of that name, and a removal of a key
// removes every member of that name (else the earlier value would take effect).
class JsonEdit {
 public:
  struct Member;
  struct Node {
    enum class Kind { object, array, scalar };
    Kind kind = Kind::scalar;
    std::size_t begin = 0;        // the value's first byte
    std::size_t end = 0;          // just past its last byte
    std::vector<Member> members;  // an object's, in the text's order
    std::vector<Node> elements;   // an array's
  };
  struct Member {
    std::string key;  // decoded
    std::size_t keyBegin = 0;
    Node value;
  };
  // A way into the document: a key of an object or a position in an array.
  using Path = std::vector<std::variant<std::string, std::size_t>>;

  // The document the text holds, read strictly (RFC 8259: no comments, no trailing commas, UTF-8
  // only, at most JsonText::maximumDepth levels, no NUL byte); a UTF-8 byte order mark before it
  // is kept and passed over. None when the text is no such JSON.
  static std::optional<JsonEdit> parse(std::string text);

  const std::string& text() const { return text_; }
  const Node& root() const { return root_; }

  // The value the path leads to (through the last member of a key), or none.
  const Node* find(const Path& path) const;
  // The text of a value as written.
  std::string_view textOf(const Node& node) const;
  // The decoded string a value holds; none when it is no string.
  std::optional<std::string> string(const Node& node) const;

  // Removes what the path names: every member of its last key in the object before it, or the
  // element at its last position. False, with nothing changed, when it is not there.
  bool remove(const Path& path);

 private:
  JsonEdit(std::string text, Node root) : text_(std::move(text)), root_(std::move(root)) {}
  std::string text_;
  Node root_;
};

}  // namespace ostrel
