/*
 * Walks C++ source once from left to right and collects the texts given to tr as string literals.
 * The scanner holds a view of the source and one shared position: the main loop picks a branch
 * from the character there, and the helpers move the position past what they read. Comments,
 * strings, character literals and numbers are consumed as units, so a quote or a tr inside them is
 * not taken for code. Unfinished input simply ends the scan, without an error.
 */
#include "TrLiteralScanner.h"

#include <cctype>
#include <optional>

namespace ostrel {
namespace {

// The cast matters because isalnum is undefined for negative values, which UTF-8 bytes have where
// char is signed.
bool isIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Each continuation byte carries six bits. For 0x2026 the top bits give E2, the middle six give 80
// and the low six (0x26) give A6.
void appendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view source) : s_(source) {}

  std::vector<TrLiteral> run() {
    std::vector<TrLiteral> found;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (startsWith("//")) {
        skipLineComment();
      } else if (startsWith("/*")) {
        skipBlockComment();
      } else if (c == '"') {
        readString();
      } else if (c == '\'') {
        skipCharacterLiteral();
      } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        // A number, with its digit separators (1'000) that must not open a character literal.
        while (i_ < s_.size() && (isIdentifierChar(s_[i_]) || s_[i_] == '\'' || s_[i_] == '.')) ++i_;
      } else if (isIdentifierChar(c)) {
        // The complete word is read before it is compared, so mytr and tr_count do not match. In
        // ostrel::tr the colons separate the words, and tr is met on its own.
        const std::size_t start = i_;
        while (i_ < s_.size() && isIdentifierChar(s_[i_])) ++i_;
        const auto word = s_.substr(start, i_ - start);
        // A word that touches a quote may be a literal's prefix. Raw forms end in R and need their
        // own reader, since they have no escapes and may contain quotes.
        if (i_ < s_.size() && s_[i_] == '"' && isStringPrefix(word)) {
          if (word.back() == 'R') {
            readRawString();
          } else {
            readString();
          }
        } else if (i_ < s_.size() && s_[i_] == '\'' && isStringPrefix(word)) {
          skipCharacterLiteral();
        } else if (word == "tr") {
          // Counted from the word tr, because the literal itself may stand on a later line.
          const std::size_t callLine = lineOf(start);
          if (auto text = readLiteralArgument()) found.push_back({std::move(*text), callLine});
        }
      } else {
        ++i_;
      }
    }
    return found;
  }

 private:
  static bool isStringPrefix(std::string_view word) {
    return word == "R" || word == "u8" || word == "u" || word == "U" || word == "L" || word == "u8R" ||
           word == "uR" || word == "UR" || word == "LR";
  }

  bool startsWith(std::string_view text) const { return s_.substr(i_).starts_with(text); }

  std::size_t lineOf(std::size_t offset) const {
    std::size_t line = 1;
    for (std::size_t k = 0; k < offset; ++k) line += s_[k] == '\n' ? 1 : 0;
    return line;
  }

  void skipLineComment() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }

  void skipBlockComment() {
    const auto end = s_.find("*/", i_ + 2);
    i_ = end == std::string_view::npos ? s_.size() : end + 2;
  }

  void skipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])) != 0) ++i_;
  }

  // A backslash skips two characters, so an escaped quote does not end the literal. The position
  // may end up beyond the source, so it must be compared with < before it is used.
  void skipCharacterLiteral() {
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
  }

  // After "tr": "(", literals, then "," or ")". The position is left after the literals, so the
  // rest of the arguments are scanned as ordinary code (a nested tr call among them is found too).
  std::optional<std::string> readLiteralArgument() {
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != '(') return std::nullopt;
    ++i_;
    skipSpace();
    std::string text;
    bool any = false;
    // Adjacent literals, plain or raw, are joined into one text, as the language does.
    while (i_ < s_.size()) {
      if (s_[i_] == '"') {
        text += readString();
      } else if (startsWith("R\"")) {
        ++i_;
        text += readRawString();
      } else {
        break;
      }
      any = true;
      skipSpace();
    }
    // A + or a name after the literals means that they are not the complete argument. Scanning
    // then resumes from where reading stopped.
    if (!any || i_ >= s_.size() || (s_[i_] != ',' && s_[i_] != ')')) return std::nullopt;
    return text;
  }

  // At the opening quote of a plain literal; returns its decoded content.
  std::string readString() {
    std::string out;
    ++i_;
    // A line break ends the literal as well, so an unclosed quote does not swallow the rest of the
    // source.
    while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\n') {
      if (s_[i_] != '\\') {
        out += s_[i_++];
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'x':
          out += static_cast<char>(readDigits(16, 2));
          break;
        case 'u':
          appendUtf8(out, readDigits(16, 4));
          break;
        case 'U':
          appendUtf8(out, readDigits(16, 8));
          break;
        default:
          if (e >= '0' && e <= '7') {
            // Step back so that the digit already taken counts among the three that readDigits may
            // read.
            --i_;
            out += static_cast<char>(readDigits(8, 3));
          } else {
            out += e;  // \" \\ \' \?
          }
      }
    }
    ++i_;
    return out;
  }

  // Stops before the first character that is not a digit in the base, leaving it unread; with no
  // digits at all the result is 0.
  unsigned long readDigits(int base, std::size_t maxCount) {
    unsigned long value = 0;
    for (std::size_t n = 0; n < maxCount && i_ < s_.size(); ++n, ++i_) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_])));
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit < 0 || digit >= base) break;
      value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    return value;
  }

  // At the quote after "R"; returns the content between `delimiter(` and `)delimiter"`.
  std::string readRawString() {
    const auto open = s_.find('(', i_);
    if (open == std::string_view::npos) {
      i_ = s_.size();
      return {};
    }
    // The closing mark is built from the delimiter: for R"x(raw "quoted")x" it is )x", so the
    // inner quotes remain content.
    std::string close(1, ')');
    close.append(s_.substr(i_ + 1, open - i_ - 1));
    close += '"';
    const auto end = s_.find(close, open + 1);
    const auto stop = end == std::string_view::npos ? s_.size() : end;
    std::string out(s_.substr(open + 1, stop - open - 1));
    i_ = end == std::string_view::npos ? s_.size() : end + close.size();
    return out;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::vector<TrLiteral> findTrLiterals(std::string_view source) {
  return Scanner(source).run();
}

}  // namespace ostrel
