#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// What a property list would become once the property-list library has built it, found from its
// bytes without building anything: how deeply its containers (arrays, dictionaries, sets) nest,
// how many values it holds and how many bytes of text and data.
//
// The library builds, frees and writes nested values recursively, so a file nested 100 000 levels
// deep would overflow the stack in any of them. And a binary list ("bplist00") shares objects by
// reference, which the library copies out once per reference: 28 arrays, each holding the next
// twice, are 235 bytes on disk and 2^28 values in memory. Both are refused here.
//
// XML is scanned for tags, conservatively (a tag inside a comment or CDATA counts as well):
//   <dict><key>a</key><array><array/></array></dict>        depth 2, 4 values
// it holds no references, so its text and data are never more than the file's own bytes. A binary
// list is walked through its object table from its top object, each object once, adding up what
// every object expands to; a shared object counts once per reference, as the library builds it.
namespace PropertyListBounds {

// The defaults lie far above any list we read (an app's Info.plist holds a few thousand values)
// and keep what the library builds to some 40 MB and a second of work.
struct Limits {
  std::size_t depth = 100;                 // containers inside containers
  std::uint64_t values = 250'000;          // every value, key and container
  std::uint64_t bytes = 32 * 1024 * 1024;  // text and data (the whole file for XML)
};

// Why the list must not be built: "nested deeper than N levels", "holds more than N values",
// "holds more than N MiB", for a binary list also "refers to itself", or "not a property list"
// when a binary list's tables or objects cannot be read (the library would refuse those, or read
// them otherwise than this check). Absent when the list may be built; text that is no XML list is
// left to the library, which refuses it by itself.
std::optional<std::string> problem(std::string_view bytes, const Limits& limits);

}  // namespace PropertyListBounds
}  // namespace ostrel
