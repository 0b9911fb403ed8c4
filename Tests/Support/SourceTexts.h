#pragma once

// The texts C++ sources hand to the text lookup, read as the compiler would see them, for the
// checks that hold the catalogue and the code together (every text a catalogue key, every counted
// text in both forms, every catalogue key used, this system's words).

#include "Platform/Text/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A string literal of the sources, or several adjacent ones joined, decoded.
struct SourceLiteral {
  std::string text;
  std::size_t line = 0;  // 1-based line where it starts
  std::string file;      // relative to the folder scanned; empty for one source
};

// The two forms a `trCount` call passes as literals.
struct CountedForms {
  std::string singular;
  std::string plural;
  std::size_t line = 0;
  std::string file;
};

struct SourceTexts {
  // The first argument of `tr(...)`/`ostrel::tr(...)` when it is only literals (also when it is
  // `otherDesktopOnly("...")`), and both forms of every `trCount` whose forms are literals.
  std::vector<SourceLiteral> translated;
  std::vector<CountedForms> counted;
  // Every string literal (adjacent ones joined into one), wherever it stands outside comments.
  std::vector<SourceLiteral> literals;
  // The literals marked `otherDesktopOnly("...")`.
  std::vector<SourceLiteral> otherDesktop;
};

namespace sourcetexts {

inline bool isIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Walks one source once. Comments and character literals are skipped, so a `tr("x")` inside them
// is no call. An argument that is not only literals (a variable, a literal followed by `+`) is not
// reported as a text, though its literals are still among `literals`. A `tr` or `trCount` call
// inside the first argument of `trCount` is not seen (no source does that).
class Scanner {
 public:
  explicit Scanner(std::string_view source) : s_(source) {}

  SourceTexts run() {
    while (i_ < s_.size()) step();
    return std::move(found_);
  }

 private:
  static bool isStringPrefix(std::string_view word) {
    return word == "R" || word == "u8" || word == "u" || word == "U" || word == "L" || word == "u8R" ||
           word == "uR" || word == "UR" || word == "LR";
  }

  bool startsWith(std::string_view text) const { return s_.substr(i_).starts_with(text); }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  std::size_t lineOf(std::size_t offset) {
    for (; counted_ < offset; ++counted_) line_ += s_[counted_] == '\n' ? 1 : 0;
    return line_;
  }

  // One token of ordinary code.
  void step() {
    const char c = s_[i_];
    if (startsWith("//")) {
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    } else if (startsWith("/*")) {
      const auto end = s_.find("*/", i_ + 2);
      i_ = end == std::string_view::npos ? s_.size() : end + 2;
    } else if (literalStarts()) {
      readLiteralGroup();
    } else if (c == '\'') {
      skipCharacterLiteral();
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      // A number, with its digit separators (1'000) that must not open a character literal.
      while (i_ < s_.size() && (isIdentifierChar(s_[i_]) || s_[i_] == '\'' || s_[i_] == '.')) ++i_;
    } else if (isIdentifierChar(c)) {
      const std::size_t start = i_;
      while (i_ < s_.size() && isIdentifierChar(s_[i_])) ++i_;
      const auto word = s_.substr(start, i_ - start);
      if (at('\'') && isStringPrefix(word)) {
        skipCharacterLiteral();
      } else if (word == "tr") {
        readTrCall(lineOf(start));
      } else if (word == "trCount") {
        readTrCountCall(lineOf(start));
      } else if (word == "otherDesktopOnly") {
        markedLiteral();
      }
    } else {
      ++i_;
    }
  }

  // At a literal: a quote, or a prefix (R, u8, L, ...) right before one.
  bool literalStarts() const {
    if (at('"')) return true;
    std::size_t j = i_;
    while (j < s_.size() && isIdentifierChar(s_[j])) ++j;
    if (j == i_ || j >= s_.size() || s_[j] != '"') return false;
    if (i_ > 0 && isIdentifierChar(s_[i_ - 1])) return false;
    return isStringPrefix(s_.substr(i_, j - i_));
  }

  void skipSpace() {
    while (i_ < s_.size()) {
      if (std::isspace(static_cast<unsigned char>(s_[i_])) != 0) {
        ++i_;
      } else if (startsWith("//")) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (startsWith("/*")) {
        const auto end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  void skipCharacterLiteral() {
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
  }

  // At a literal: reads it and the literals right after it, recorded as one.
  SourceLiteral readLiteralGroup() {
    SourceLiteral group{{}, lineOf(i_), {}};
    while (literalStarts()) {
      std::size_t quote = i_;
      while (s_[quote] != '"') ++quote;
      const bool raw = quote > i_ && s_[quote - 1] == 'R';
      i_ = quote;
      group.text += raw ? readRawString() : readString();
      const std::size_t after = i_;
      skipSpace();
      if (!literalStarts()) {
        i_ = after;
        break;
      }
    }
    found_.literals.push_back(group);
    return group;
  }

  // After a name: "(", then literals only, then "," or ")".
  std::optional<SourceLiteral> literalArgument() {
    skipSpace();
    if (!at('(')) return std::nullopt;
    ++i_;
    return literalsUpToComma();
  }

  std::optional<SourceLiteral> literalsUpToComma() {
    skipSpace();
    if (!literalStarts()) return std::nullopt;
    auto group = readLiteralGroup();
    skipSpace();
    if (!at(',') && !at(')')) return std::nullopt;
    return group;
  }

  // After "tr": its first argument when it is literals (marked or not); reported at the call's line.
  void readTrCall(std::size_t line) {
    skipSpace();
    if (!at('(')) return;
    ++i_;
    if (auto text = formArgument()) {
      text->line = line;
      found_.translated.push_back(*text);
    }
  }

  // After "trCount": the count, then the two forms when both are literals (marked or not).
  void readTrCountCall(std::size_t line) {
    skipSpace();
    if (!at('(')) return;
    ++i_;
    skipArgument();
    if (!at(',')) return;
    ++i_;
    auto singular = formArgument();
    if (!singular || !at(',')) return;
    ++i_;
    auto plural = formArgument();
    if (!plural) return;
    found_.translated.push_back(*singular);
    found_.translated.push_back(*plural);
    found_.counted.push_back({singular->text, plural->text, line, {}});
  }

  // An argument that is literals, or literals marked `otherDesktopOnly(...)`, up to "," or ")".
  std::optional<SourceLiteral> formArgument() {
    skipSpace();
    if (!startsWith("otherDesktopOnly")) return literalsUpToComma();
    i_ += std::string_view("otherDesktopOnly").size();
    auto marked = markedLiteral();
    if (!marked) return std::nullopt;
    ++i_;
    skipSpace();
    if (!at(',') && !at(')')) return std::nullopt;
    return marked;
  }

  // After "otherDesktopOnly": "(" literals ")".
  std::optional<SourceLiteral> markedLiteral() {
    auto text = literalArgument();
    if (!text || !at(')')) return std::nullopt;
    found_.otherDesktop.push_back(*text);
    return text;
  }

  // Up to the "," or ")" that ends the current argument, through nested brackets and literals.
  void skipArgument() {
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (depth == 0 && (c == ',' || c == ')')) return;
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
        ++i_;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
        ++i_;
      } else {
        step();
      }
    }
  }

  // At the opening quote of a plain literal; returns its decoded content.
  std::string readString() {
    std::string out;
    ++i_;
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
          Utf8::append(out, static_cast<char32_t>(readDigits(16, 4)));
          break;
        case 'U':
          Utf8::append(out, static_cast<char32_t>(readDigits(16, 8)));
          break;
        default:
          if (e >= '0' && e <= '7') {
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
  std::size_t counted_ = 0;
  std::size_t line_ = 1;
  SourceTexts found_;
};

}  // namespace sourcetexts

inline SourceTexts scanSourceTexts(std::string_view source) {
  return sourcetexts::Scanner(source).run();
}

// The texts `tr` is given as literals, with trCount's forms among them.
inline std::vector<SourceLiteral> findTrLiterals(std::string_view source) {
  return scanSourceTexts(source).translated;
}

// Every C++ source and header below `root`, each text naming its file relative to `root`. Empty
// when `root` holds none (the caller checks that it found something).
inline SourceTexts scanSourceTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const std::set<std::string> extensions = {".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inl"};
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && extensions.contains(entry.path().extension().string()))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  SourceTexts all;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    auto one = scanSourceTexts(content.str());
    const std::string name = fs::relative(path, root).string();
    const auto move = [&name](auto& from, auto& to) {
      for (auto& item : from) {
        item.file = name;
        to.push_back(std::move(item));
      }
    };
    move(one.translated, all.translated);
    move(one.counted, all.counted);
    move(one.literals, all.literals);
    move(one.otherDesktop, all.otherDesktop);
  }
  return all;
}

}  // namespace ostrel
