/*
 * Sets KeepAlive in an XML property list by splicing text, then proves the splice right. The bytes
 * are parsed by libplist for their meaning and scanned by topDictionary for the positions of the
 * top-level entries. From these the old value is replaced or a new entry inserted, in the
 * indentation and line ends already in use. The edited text is parsed again and must equal the
 * original tree with KeepAlive set, so a misread layout ends in none, not in a changed list.
 */
#include "AgentDoctor/Text/PlistEdit.h"

#include "AgentDoctor/Text/PlistDocument.h"

#include <plist/plist.h>

#include <cstdlib>
#include <vector>

namespace ostrel::PlistEdit {
namespace {

struct Element {
  std::string name;
  std::size_t start = 0;         // its "<"
  std::size_t end = 0;           // just past its closing ">"
  std::size_t contentBegin = 0;  // between its tags
  std::size_t contentEnd = 0;
};

// The children of the property list's top dictionary, and where that dictionary's closing tag
// begins. None when the text is not laid out as <plist><dict>…</dict></plist> or holds what this
// reader does not follow.
struct TopDictionary {
  // Keys and values as flat siblings, in the text's order: a value is the element right after its
  // key.
  std::vector<Element> children;
  std::size_t open = 0;   // just past "<dict>"
  std::size_t close = 0;  // the "<" of "</dict>"
};

// Goes from "<" to "<" with a stack of open elements, whose size tells the level: 0 expects
// <plist>, 1 its <dict>, and 2 means a direct child of that dictionary. Deeper elements are
// tracked only so that their closing tags match up.
std::optional<TopDictionary> topDictionary(std::string_view text) {
  TopDictionary top;
  std::vector<Element> open;  // the elements entered, outermost first
  bool seenPlist = false;
  bool seenDict = false;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    // Jumps past the whole construct, so that a "<" or ">" inside a comment or CDATA section is
    // not read as part of a tag.
    const auto skipTo = [&](std::string_view closing) -> bool {
      const std::size_t found = text.find(closing, at);
      if (found == std::string_view::npos) return false;
      at = found + closing.size();
      return true;
    };
    if (rest.starts_with("<?")) {
      if (!skipTo("?>")) return std::nullopt;
      continue;
    }
    if (rest.starts_with("<!--")) {
      if (!skipTo("-->")) return std::nullopt;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (!skipTo("]]>")) return std::nullopt;
      continue;
    }
    if (rest.starts_with("<!")) {
      const std::size_t close = text.find('>', at);
      if (close == std::string_view::npos || text.substr(at, close - at).find('[') != std::string_view::npos)
        return std::nullopt;  // a document type with an internal subset
      at = close + 1;
      continue;
    }
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    const bool closing = rest.starts_with("</");
    const bool selfClosing = text[close - 1] == '/';
    std::size_t nameEnd = at + (closing ? 2 : 1);
    while (nameEnd < close && text[nameEnd] != ' ' && text[nameEnd] != '\t' && text[nameEnd] != '\n' &&
           text[nameEnd] != '\r' && text[nameEnd] != '/')
      ++nameEnd;
    const std::string name(text.substr(at + (closing ? 2 : 1), nameEnd - at - (closing ? 2 : 1)));
    if (closing) {
      if (open.empty() || open.back().name != name) return std::nullopt;
      Element element = std::move(open.back());
      open.pop_back();
      element.contentEnd = at;
      element.end = close + 1;
      // Counted after the pop: two still open are <plist> and <dict>, so this was one of the
      // dictionary's children. One still open means the dictionary itself has just closed.
      if (open.size() == 2) top.children.push_back(std::move(element));
      if (open.size() == 1 && name == "dict") top.close = at;
    } else {
      // The content bounds start out empty, just past the tag. A self-closing element keeps them;
      // for others the closing tag sets the real end.
      Element element{name, at, close + 1, close + 1, close + 1};
      if (open.empty()) {
        if (name != "plist" || seenPlist) return std::nullopt;
        seenPlist = true;
      } else if (open.size() == 1) {
        // A self-closing `<dict/>` is refused because it has no inside to insert into.
        if (name != "dict" || seenDict || selfClosing) return std::nullopt;
        seenDict = true;
        top.open = close + 1;
      }
      if (selfClosing) {
        if (open.size() == 2) top.children.push_back(std::move(element));
      } else {
        open.push_back(std::move(element));
      }
    }
    at = close + 1;
  }
  if (!seenDict || !open.empty() || top.close == 0) return std::nullopt;
  return top;
}

// The text of a key as written, its five predefined entities read.
std::string keyText(std::string_view content) {
  std::string result;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const std::string_view rest = content.substr(i);
    // Each branch adds the entity's length less one, as the loop's ++i does the rest. The single
    // pass reads `&amp;lt;` as `&lt;` and not as "<".
    if (rest.starts_with("&amp;"))
      result += '&', i += 4;
    else if (rest.starts_with("&lt;"))
      result += '<', i += 3;
    else if (rest.starts_with("&gt;"))
      result += '>', i += 3;
    else if (rest.starts_with("&quot;"))
      result += '"', i += 5;
    else if (rest.starts_with("&apos;"))
      result += '\'', i += 5;
    else
      result += content[i];
  }
  return result;
}

// The blanks between the start of the line and `at`; none when something else stands there.
std::optional<std::string> indentBefore(std::string_view text, std::size_t at) {
  const std::size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  const std::string_view blanks = text.substr(from, at - from);
  // Happens when a tag shares its line with another, as in `<dict><key>`; the caller then indents
  // with a tab.
  if (blanks.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  return std::string(blanks);
}

bool holdsNul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return true;
  for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    std::size_t digit = at + 2;
    const bool hex = digit < text.size() && (text[digit] == 'x' || text[digit] == 'X');
    if (hex) ++digit;
    while (digit < text.size() && text[digit] == '0') ++digit;
    // Needs at least one zero and then ";" at once: `&#0;` and `&#x00;` match, `&#48;` and `&#08;`
    // do not.
    if (digit > at + 2 + (hex ? 1 : 0) && digit < text.size() && text[digit] == ';') return true;
  }
  return false;
}

std::string xmlOf(plist_t node) {
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &text, &length);
  std::string result = text != nullptr ? std::string(text, length) : std::string();
  std::free(text);
  return result;
}

}  // namespace

std::optional<std::string> keepAliveOnFailure(std::string_view bytes) {
  const auto original = PlistDocument::parse(bytes);
  if (!original || !original->isDictionary()) return std::nullopt;
  // Passes over white space and the bytes of a byte order mark to reach the first real byte, which
  // in XML is "<".
  const std::size_t first = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (first == std::string_view::npos || bytes[first] != '<') return std::nullopt;  // binary
  // A text holding a NUL (a byte, or a reference to it) gives strings whose recorded length passes
  // their end, which the property-list library's writer then reads past: such a list is written anew.
  if (holdsNul(bytes)) return std::nullopt;
  const auto top = topDictionary(bytes);
  if (!top) return std::nullopt;

  const std::string newline = bytes.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::optional<std::size_t> keyAt;
  // Stops one short of the end so that a found key has an element after it to replace. A later
  // match overrides an earlier one.
  for (std::size_t i = 0; i + 1 < top->children.size(); ++i) {
    const Element& child = top->children[i];
    if (child.name == "key" &&
        keyText(bytes.substr(child.contentBegin, child.contentEnd - child.contentBegin)) == "KeepAlive")
      keyAt = i;
  }
  // The element whose indentation the new lines copy: the KeepAlive key, or else the last child.
  const Element* anchor = keyAt ? &top->children[*keyAt] : nullptr;
  if (!anchor && !top->children.empty()) anchor = &top->children.back();
  const std::string indent = anchor ? indentBefore(bytes, anchor->start).value_or("\t") : "\t";
  // One further level. Top-level entries are taken to stand one level deep, so an indent of four
  // spaces is itself the unit and the inner lines get eight.
  const std::string unit = indent.empty() || indent.find('\t') != std::string::npos ? "\t" : indent;
  const std::string value = "<dict>" + newline + indent + unit + "<key>SuccessfulExit</key>" + newline +
                            indent + unit + "<false/>" + newline + indent + "</dict>";
  std::string edited(bytes);
  if (keyAt) {
    const Element& old = top->children[*keyAt + 1];
    edited.replace(old.start, old.end - old.start, value);
  } else {
    // Inserting right after the last child leaves the line break before `</dict>` in place; an
    // empty dictionary gets one added.
    const std::size_t at = top->children.empty() ? top->open : top->children.back().end;
    edited.insert(at, newline + indent + "<key>KeepAlive</key>" + newline + indent + value +
                          (top->children.empty() ? newline : ""));
  }

  // The edit is taken only when the result reads as the old list with KeepAlive set.
  const auto result = PlistDocument::parse(edited);
  if (!result || !result->isDictionary()) return std::nullopt;
  // A copy, as the original tree must not change. plist_dict_set_item takes over the node it is
  // given, so freeing `expected` also frees keepAlive and the boolean in it.
  plist_t expected = plist_copy(original->root());
  plist_t keepAlive = plist_new_dict();
  plist_dict_set_item(keepAlive, "SuccessfulExit", plist_new_bool(0));
  plist_dict_set_item(expected, "KeepAlive", keepAlive);
  // Both trees go through the same writer, so comments and layout of the source drop out and only
  // the entries count.
  const bool same = xmlOf(expected) == xmlOf(result->root());
  plist_free(expected);
  if (!same) return std::nullopt;
  return edited;
}

}  // namespace ostrel::PlistEdit
