#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <istream>
#include <optional>
#include <string_view>

// The one way JSON from outside the program is read: another program's configuration, a
// browser's DevTools replies, the user's caches, histories, policies and reports.
//
// nlohmann's parser itself keeps no call stack, but every later copy, comparison, conversion or
// dump of a value walks it recursively, so a document nested a hundred thousand deep (a few
// hundred kilobytes of "[") overflows the stack long after it was read. Such a document is
// refused before any value is built: the text's bracket depth outside strings is counted first.
// No file or reply we read nests anywhere near the limit.
//
// A NUL byte is refused as well: nlohmann's parser takes it for the end of the text, so
// `{"a":1}<NUL>{"b":2}` would read as `{"a":1}` and a rewrite would drop the rest. JSON has no
// place for one (inside a string it must be written \u0000), so such a text is malformed.
namespace ostrel::JsonText {

inline constexpr std::size_t maximumDepth = 256;

// Whether no array or object in the text opens deeper than `limit` levels ("[[1]]" is two),
// counting only brackets outside strings. Exact for any JSON text; for a text that is not JSON it
// never counts fewer levels than a parser would have built before it stopped at the fault.
bool depthWithin(std::string_view text, std::size_t limit = maximumDepth);

// The document, or a discarded value (`is_discarded()`) when the text is not JSON, holds a NUL
// byte or nests deeper than maximumDepth; a refused text is just another malformed one.
nlohmann::json parse(std::string_view text);
nlohmann::json parse(std::istream& stream);  // reads the whole stream first

// As parse, but a text parse refuses throws nlohmann::json::parse_error, for readers that already
// handle nlohmann's exceptions; so does a number too large for a double (1e400), which nlohmann
// itself reports as out_of_range.
nlohmann::json parseOrThrow(std::string_view text);
// As parseOrThrow, keeping the objects' keys in the order the text has them, for a file that is
// rewritten and should read as it did.
nlohmann::ordered_json parseOrderedOrThrow(std::string_view text);

// The code unit that the four hex digits (either case) at `at` of a "\u" escape spell; none when
// fewer than four characters remain there or one is no hex digit. For the readers that decode a
// string of a JSON text themselves; pairing surrogates is theirs.
std::optional<char32_t> escapedUnit(std::string_view text, std::size_t at);

}  // namespace ostrel::JsonText
