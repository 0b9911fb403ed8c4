#pragma once

#include <string>
#include <string_view>

namespace ostrel::TextSearch {

// The query with white space and line breaks trimmed from both ends.
std::string trimmed(std::string_view query);

// Whether `text` contains `query`, ignoring letter case (Unicode case folding, so "VOLT" is found
// in "Voltage" and "É" in "é"). An empty query is contained in every text.
bool contains(std::string_view text, std::string_view query);

// The case-folded form `contains` compares, for a list that searches the same texts again and
// again: fold each text once and each query once, then compare with containsFolded().
std::u16string folded(std::string_view text);
// Whether the folded `text` contains the folded `query` (an empty query is contained in every text).
bool containsFolded(std::u16string_view text, std::u16string_view query);

}  // namespace ostrel::TextSearch
