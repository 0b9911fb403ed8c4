/*
 * Holds the text helpers shared by the session scanners. One part works on user-visible characters
 * through ICU, going from UTF-8 to UTF-16 and back, to build ids and to shorten text. The other
 * reads only the head of a session file and picks out single JSON values, which has to work even
 * where the read limit cuts a line in half. The editor table lives here as well.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "Platform/Files/SmallFile.h"
#include "Platform/Text/JsonText.h"
#include "Platform/Text/Utf8.h"

#include <nlohmann/json.hpp>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <memory>

namespace ostrel::AISessions {
namespace {

// Letters and digits of any script count, not only ASCII, so titles in other languages keep their
// text in a slug.
bool keepsCharacter(UChar32 c) {
  return c == '.' || c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Bytes that are no valid UTF-8 become U+FFFD, so the conversion goes on past them. A failure
// gives an empty string.
std::u16string toUtf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // The first call has no buffer and only measures the length. ICU reports that as a buffer
  // overflow, and its functions do nothing when handed a failed status, so the status is reset
  // before the second call.
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  std::u16string wide(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  return U_SUCCESS(status) ? wide : std::u16string();
}

// Measures first and converts second, as `toUtf16` does. An unpaired surrogate makes ICU fail,
// which gives an empty string.
std::string toUtf8(const std::u16string& wide) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, wide.data(), static_cast<int32_t>(wide.size()), &status);
  std::string text(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(text.data(), length, nullptr, wide.data(), static_cast<int32_t>(wide.size()), &status);
  return U_SUCCESS(status) ? text : std::string();
}

// Repairing changes nothing in valid text, so equality means that the bytes were valid.
bool isUtf8(std::string_view bytes) {
  return Utf8::repaired(bytes) == bytes;
}

// The bytes as UTF-8 text. A character cut off by a read limit at the end is dropped; any other
// invalid sequence makes the whole text unusable.
std::optional<std::string> decoded(std::string bytes) {
  if (isUtf8(bytes)) return bytes;
  size_t lead = bytes.size();
  // A UTF-8 character has at most 4 bytes, so a cut one leaves at most 3. Walking back over
  // continuation bytes (10xxxxxx) finds its lead: text ending in E2 82, the start of a euro sign,
  // loses both bytes. If no lead turns up, nothing is dropped and the check below fails.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) != 0x80) {
      lead = bytes.size() - back;
      break;
    }
  }
  bytes.resize(lead);
  if (isUtf8(bytes)) return bytes;
  return std::nullopt;
}

// The JSON string value that starts at `at` (just after its opening quote), escapes decoded; none
// when the text ends before the closing quote. A "\u" escape that is not four hex digits, or a
// lone surrogate, gives U+FFFD; an unknown escape gives the escaped character.
std::optional<std::string> stringValue(std::string_view text, size_t at) {
  std::string value;
  while (at < text.size()) {
    const char c = text[at++];
    // An escaped quote does not get here, as the backslash branch has already consumed it.
    if (c == '"') return value;
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (at >= text.size()) return std::nullopt;
    const char escaped = text[at++];
    switch (escaped) {
      case 'n':
        value.push_back('\n');
        break;
      case 't':
        value.push_back('\t');
        break;
      case 'r':
        value.push_back('\r');
        break;
      case 'b':
        value.push_back('\b');
        break;
      case 'f':
        value.push_back('\f');
        break;
      case 'u': {
        // `at` stands just after the "u". When the digits are bad it is not moved, so what follows
        // the "u" is read as ordinary text.
        const auto unit = JsonText::escapedUnit(text, at);
        if (!unit) {
          Utf8::append(value, 0xFFFD);
          break;
        }
        at += 4;
        char32_t point = *unit;
        if (point >= 0xD800 && point <= 0xDBFF) {
          // A high surrogate needs a second escape right behind it, whose digits start two
          // characters on.
          const auto low = at + 1 < text.size() && text[at] == '\\' && text[at + 1] == 'u'
                               ? JsonText::escapedUnit(text, at + 2)
                               : std::nullopt;
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The 6 then skips the
            // backslash, the "u" and four digits of the second escape.
            point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
            at += 6;
          } else {
            // `at` stays put, so an escape that did not fit as the second half is read again on
            // its own.
            point = 0xFFFD;
          }
        } else if (point >= 0xDC00 && point <= 0xDFFF) {
          point = 0xFFFD;
        }
        Utf8::append(value, point);
        break;
      }
      default:
        value.push_back(escaped);
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

// Each entry gives the folder name on disk, then the label shown. The folder name also goes into
// item ids, so changing it changes them.
const std::vector<Editor> editors = {
    {"Code", "VS Code"},
    {"Cursor", "Cursor"},
    {"Windsurf", "Windsurf"},
    {"VSCodium", "VSCodium"},
    {"Code - Insiders", "VS Code Insiders"},
    {"Kiro", "Kiro"},
    {"Trae", "Trae"},
};

// Replaces each user-perceived character that does not start with a letter, a digit, "." or "_" by
// one hyphen: "roo code" becomes "roo-code". Runs of hyphens are not merged, and case is left to
// the caller.
std::string slug(std::string_view text) {
  const std::u16string wide = toUtf16(text);
  // Text that is not empty but could not be converted still gives a slug that is not empty.
  if (wide.empty()) return std::string(text.empty() ? "" : "-");
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> breaks(
      ubrk_open(UBRK_CHARACTER, "", wide.data(), static_cast<int32_t>(wide.size()), &status), ubrk_close);
  std::u16string out;
  out.reserve(wide.size());
  if (U_FAILURE(status)) return std::string(text);
  int32_t start = ubrk_first(breaks.get());
  for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; start = end, end = ubrk_next(breaks.get())) {
    UChar32 first = 0;
    // Only the first code point of a character decides; a kept one is copied whole, with its
    // combining marks.
    U16_GET(wide.data(), 0, start, static_cast<int32_t>(wide.size()), first);
    if (keepsCharacter(first)) {
      out.append(wide, static_cast<size_t>(start), static_cast<size_t>(end - start));
    } else {
      out.push_back(u'-');
    }
  }
  return toUtf8(out);
}

// Searches the text instead of parsing it, so a line cut by the 256 KiB limit does no harm. The
// first match at any depth wins, and only the compact form without a space after the colon is
// found. `read`, if given, receives the outcome even on failure, which tells an unreadable file
// from a missing key.
std::optional<std::string> jsonString(const std::string& path, std::string_view key,
                                      SmallFile::Outcome* read) {
  std::string bytes;
  const SmallFile::Outcome outcome = SmallFile::head(path, 262'144, bytes);
  if (read) *read = outcome;
  if (!outcome) return std::nullopt;
  const auto text = decoded(std::move(bytes));
  if (!text) return std::nullopt;
  std::string needle = "\"";
  needle.append(key).append("\":\"");
  const size_t found = text->find(needle);
  if (found == std::string::npos) return std::nullopt;
  return stringValue(*text, found + needle.size());
}

// Tries the first line that is not empty as JSON and takes the id and folder from its "payload".
// Once a payload object is found, a field missing there stays empty and the text search is not
// used.
CodexMeta codexMeta(const std::string& path) {
  std::string bytes;
  const SmallFile::Outcome read = SmallFile::head(path, 16'384, bytes);
  if (!read) return {.id = std::nullopt, .cwd = std::nullopt, .read = read};
  const size_t start = bytes.find_first_not_of('\n');
  const std::string_view rest =
      start == std::string::npos ? std::string_view() : std::string_view(bytes).substr(start);
  // If no line break was read, `find` gives npos and the rest of the bytes is taken.
  const nlohmann::json first = JsonText::parse(rest.substr(0, rest.find('\n')));
  if (first.is_object()) {
    if (const auto payload = first.find("payload"); payload != first.end() && payload->is_object()) {
      CodexMeta meta;
      if (const auto id = payload->find("id"); id != payload->end() && id->is_string())
        meta.id = id->get<std::string>();
      if (const auto cwd = payload->find("cwd"); cwd != payload->end() && cwd->is_string())
        meta.cwd = cwd->get<std::string>();
      return meta;
    }
  }
  // A header line longer than the bytes read, or not the usual object: look for the texts.
  const std::string text = Utf8::repaired(bytes);
  // Takes the text up to the next quote as it stands; escapes are not decoded, unlike in
  // `stringValue`.
  const auto after = [&](std::string_view marker) -> std::optional<std::string> {
    const size_t found = text.find(marker);
    if (found == std::string::npos) return std::nullopt;
    const size_t begin = found + marker.size();
    return text.substr(begin, text.find('"', begin) - begin);
  };
  return CodexMeta{after("\"id\":\""), after("\"cwd\":\"")};
}

// Cuts at character boundaries, so an accent or a joined emoji is not split from its base. Text
// shorter than `count` comes back whole.
std::string characters(std::string_view text, size_t count) {
  const std::u16string wide = toUtf16(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> breaks(
      ubrk_open(UBRK_CHARACTER, "", wide.data(), static_cast<int32_t>(wide.size()), &status), ubrk_close);
  if (U_FAILURE(status)) return std::string(text);
  int32_t end = ubrk_first(breaks.get());
  for (size_t taken = 0; taken < count; ++taken) {
    const int32_t next = ubrk_next(breaks.get());
    if (next == UBRK_DONE) break;
    end = next;
  }
  return toUtf8(wide.substr(0, static_cast<size_t>(end)));
}

}  // namespace ostrel::AISessions
