/*
 * Reads shell command lines as text to tell which programs they would start. `words` splits a line
 * into words and separators, and `programs` walks that list with a flag saying whether the next
 * word stands where a command is expected, calling itself for the script of a "-c". `isGuarded`
 * works apart from both and searches the raw text for known phrases.
 */
#include "AgentDoctor/Shell/Shell.h"

#include "AgentDoctor/Text/Regex.h"

#include <array>

namespace ostrel::Shell {
namespace {

const std::set<std::string>& shells() {
  static const std::set<std::string> names = {"sh",        "bash",     "zsh",         "/bin/sh",
                                              "/bin/bash", "/bin/zsh", "/usr/bin/env"};
  return names;
}

// The name before "=" must be a valid variable name: "FOO=1" matches, "a-b=1" does not.
bool isAssignment(const std::string& word) {
  static const Regex pattern("^[A-Za-z_][A-Za-z0-9_]*=");
  return pattern.contains(word);
}

}  // namespace

const std::set<std::string>& separators() {
  static const std::set<std::string> set = {";", "|", "&", "(", ")", "<", ">"};
  return set;
}

const std::set<std::string>& builtins() {
  static const std::set<std::string> set = {
      "[",      "[[",   "test", "true", "false", "exit",    "echo", "printf", "cd",   "export",
      "if",     "then", "else", "fi",   "exec",  "command", "eval", "set",    "read", "return",
      "source", ".",    "!",    "{",    "}",     "do",      "done", "while",  "for"};
  return set;
}

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> result;
  std::string word;
  // Tells an empty word from no word: '' opens a word without adding a character, and `end` still
  // stores it.
  bool open = false;
  char quote = 0;
  const auto end = [&] {
    if (!open) return;
    result.push_back(std::move(word));
    word.clear();
    open = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Checked before the quote cases, since a substitution also counts inside double quotes; in
    // single quotes "$(" is plain text.
    if (c == '$' && quote != '\'' && i + 1 < line.size() && line[i + 1] == '(') {
      // A command substitution is copied whole, inner quotes and parentheses counted.
      word += "$(";
      open = true;
      int depth = 1;
      char inner = 0;
      // Starts behind "$(" and stops on the matching ")", which the outer loop then steps past. In
      // "$(a (b) c)" the depth goes 1, 2, 1, 0, so blanks and separators inside do not split the
      // word.
      for (i += 2; i < line.size(); ++i) {
        const char d = line[i];
        word += d;
        if (inner != 0) {
          if (d == inner) inner = 0;
        } else if (d == '\'' || d == '"') {
          inner = d;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      continue;
    }
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\') {
        // A backslash before a line break continues the line: both go.
        if (i + 1 < line.size() && line[i + 1] == '\n')
          ++i;
        else if (i + 1 < line.size())
          word += line[++i];
        else
          word += c;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      open = true;
    } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {
      ++i;  // the line goes on: the word, if one is open, too
    } else if (c == '\\') {
      if (i + 1 < line.size()) word += line[++i];
      open = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      end();
    } else if (separators().contains(std::string(1, c))) {
      end();
      result.emplace_back(1, c);
    } else {
      word += c;
      open = true;
    }
  }
  // Stores the last word, which no blank or separator ended.
  end();
  return result;
}

// For "FOO=1 exec node a.js 2>&1 | tee log" the assignment and exec leave `expecting` set, node is
// taken and clears it, "|" sets it again and tee is taken: node, tee.
std::vector<std::string> programs(std::string_view line) {
  const auto list = words(line);
  std::vector<std::string> result;
  bool expecting = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& word = list[i];
    if (word == ">" || word == "<") {
      // Skips the redirection's target. In "2>&1" that is the "&", which would otherwise count as
      // a separator and make "1" a program.
      ++i;
      continue;
    }
    if (separators().contains(word)) {
      expecting = true;
      continue;
    }
    if (!expecting) continue;
    if (isAssignment(word)) continue;
    if (word == "command") {
      // "command -v X" and "command -V X" only ask whether X exists; "command -p X" runs X.
      while (i + 1 < list.size() && list[i + 1].starts_with('-') && list[i + 1].size() > 1) {
        ++i;
        // The name being looked up must not be taken for a program, so nothing more is expected
        // until the next separator.
        if (list[i].find_first_of("vV") != std::string::npos) {
          expecting = false;
          break;
        }
      }
      continue;
    }
    if (builtins().contains(word)) {
      expecting = word == "exec";
      continue;
    }
    if (shells().contains(word)) {
      // The script is a single word by now, its outer quotes removed, so it can be read as a line
      // of its own. Words after it are arguments to the script. Without "-c" the flag stays set:
      // "/usr/bin/env node x.js" gives node.
      if (i + 2 < list.size() && list[i + 1] == "-c") {
        for (auto& program : programs(list[i + 2])) result.push_back(std::move(program));
        i += 2;
        expecting = false;
      }
      continue;
    }
    result.push_back(word);
    expecting = false;
  }
  return result;
}

bool isGuarded(std::string_view command) {
  // Quotes are dropped so that they cannot split a phrase: "command" -v jq is still found.
  std::string plain;
  for (char c : command) {
    if (c != '"' && c != '\'') plain += c;
  }
  static constexpr std::array<std::string_view, 8> guards = {"[ -x",       "[ -f",    "[ -n", "[ -e",
                                                             "command -v", "|| true", "|| :", "exit 0"};
  for (std::string_view guard : guards) {
    if (plain.find(guard) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ostrel::Shell
