#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// How deeply a property list's containers (arrays, dictionaries, sets) nest, found from its bytes
// without building it: the property-list library builds, frees and writes nested values
// recursively, so a file nested 100 000 levels deep would overflow the stack in any of them.
//
// XML is scanned for container tags, conservatively (a tag inside a comment or CDATA counts as
// well):
//   <dict><key>a</key><array><array/></array></dict>        depth 2
// A binary list ("bplist00") is walked through its object table from its top object, each object
// once, so shared and repeated references cost nothing extra.
namespace PropertyListNesting {

// Why the list must not be parsed: "nested deeper than N levels", or for a binary list "refers to
// itself"; absent when it may (including bytes that are no property list at all, which the
// library then refuses by itself).
std::optional<std::string> problem(std::string_view bytes, std::size_t limit);

}  // namespace PropertyListNesting
}  // namespace ostrel
