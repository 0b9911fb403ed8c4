#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// Readers of AI agents' session files and the small text helpers their scanners share with the
// project scanner. Nothing here fails: an unreadable or malformed file gives nothing.
namespace AISessions {

// The editors of the VS Code family: (folder below "~/Library/Application Support/", label).
struct Editor {
  std::string_view folder;
  std::string_view label;
};
extern const std::vector<Editor> editors;

// `text` with every user-perceived character that is neither a letter nor a number (Unicode
// sense), nor "." nor "_", replaced by one "-". No other change: "work/my app" gives
// "work-my-app", "/Users/me" gives "-Users-me".
std::string slug(std::string_view text);

// The text value of the first member named `key`, written as "<key>":"<value>" (no white space
// around the colon), within the first 256 KiB of the file. JSON escapes are decoded, "\uXXXX"
// (with surrogate pairs) included. None when the file cannot be read, is not UTF-8 (a character
// cut off by the read limit is dropped), the member is absent, or its value does not end within
// the bytes read.
std::optional<std::string> jsonString(const std::string& path, std::string_view key);

// The "id" and "cwd" texts of the "payload" object of a Codex session file's first line, read
// from its first 16 KiB:
//   {"timestamp":"...","type":"session_meta","payload":{"id":"0199...","cwd":"/home/u/app",...}}
// Each none when absent or not a text; both none when the file cannot be read or the line is not
// such an object.
struct CodexMeta {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
};
CodexMeta codexMeta(const std::string& path);

}  // namespace AISessions
}  // namespace ostrel
