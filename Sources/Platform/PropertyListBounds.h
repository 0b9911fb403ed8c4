#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// What a property list would become once the property-list library (libplist) has built it,
// found from its bytes without building anything: how deeply its containers (arrays,
// dictionaries, sets) nest, how many values it holds and how many bytes of text and data.
//
// The library builds, frees and writes nested values recursively, so a file nested 100 000 levels
// deep would overflow the stack in any of them. And a binary list ("bplist00") shares objects by
// reference, which the library copies out once per reference: 28 arrays, each holding the next
// twice, are 235 bytes on disk and 2^28 values in memory. Both are refused here.
//
// XML is read as the library reads it, element by element, and only in the form every writer of
// property lists uses:
//   <?xml version="1.0"?><!DOCTYPE plist ...><plist version="1.0">
//   <dict><key>a</key><array><array/><!-- a note --></array></dict></plist>   depth 3, 4 values
// Comments, processing instructions and white space between elements, CDATA sections and comments
// inside texts, and one document type declaration before the list are skipped as the library
// skips them; an empty container ("<array/>") is a level like any other. What the library would
// read otherwise than this check, or not at all, is refused: another byte where a tag's name ends
// (the library reads "<array\0x>" as an array), attributes anywhere but on <plist>, text between
// elements, a key outside a dictionary's key position, a declaration with an internal subset or
// inside the list, and anything beside the one top-level value (an empty container at the top
// would become the parent of what follows it).
//
// A binary list is walked through its object table from its top object, each object once, adding
// up what every object expands to; a shared object counts once per reference, as the library
// builds it. The walk refuses as soon as any part already passes a limit, so it never reads more
// references than the limits allow.
//
// The check's own memory: for XML, one byte per open container; for a binary list, a record per
// distinct object reached (never more than the value limit, as each counts at least once) and one
// per open container. Its time grows with the file's size and, for a binary list, at most with
// the depth limit times the value limit.
namespace PropertyListBounds {

// The defaults lie far above any list we read (an app's Info.plist holds a few thousand values)
// and keep what the library builds to some 40 MB and a second of work.
struct Limits {
  std::size_t depth = 100;                 // containers inside containers
  std::uint64_t values = 250'000;          // every value, key and container
  std::uint64_t bytes = 32 * 1024 * 1024;  // text and data as built (for XML, the whole file)
  std::uint64_t file = 32 * 1024 * 1024;   // the file itself
};

// What the check found. Without a problem, the list may be built and the library builds exactly
// this deep a list of at most this many values (fewer where a dictionary names a key twice) and
// this many bytes of text and data (for XML the file's size, an upper bound).
struct Measure {
  // Why the list must not be built: "larger than N MiB" (the file), "holds more than N MiB" (its
  // text and data), "nested deeper than N levels", "holds more than N values", for a binary list also
  // "refers to itself", or "not a property list" when the bytes are no list the check can read
  // as the library would.
  std::optional<std::string> problem;
  std::size_t depth = 0;
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
};

// `memory` serves what the check allocates (tests count it).
Measure measure(std::string_view bytes, const Limits& limits,
                std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// measure(bytes, limits).problem.
std::optional<std::string> problem(std::string_view bytes, const Limits& limits);

// "larger than 32 MiB" (or "... N bytes" for a limit that is no whole number of MiB): a file past
// Limits::file.
std::string fileTooLarge(std::uint64_t limit);

}  // namespace PropertyListBounds
}  // namespace ostrel
