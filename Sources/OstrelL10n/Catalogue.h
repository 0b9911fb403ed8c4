#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

// One row of a message catalogue: the English text as the code passes it to `tr`, and its translation.
struct CatalogueRow {
  std::string_view key;
  std::string_view translation;
};

// A read-only message catalogue: lookup of a translation by its English text.
//
// The catalogue holds views, not copies: the texts its rows point into must outlive it (the built-in
// catalogues point into data compiled into the program).
class Catalogue {
 public:
  // Builds the map, inserting the rows in order. A key that occurs twice is a fault of the program's
  // own data, not a condition to handle: it stops the process with a message naming the key.
  explicit Catalogue(std::vector<CatalogueRow> rows);

  // The translation of `english`, or empty when there is no row for it. Texts are compared as
  // Unicode canonical equivalents (keys are stored composed, NFC), with no case folding or trimming:
  // "Memory usage " with a trailing space, a straight apostrophe for "’" or "..." for "…" is not found.
  std::optional<std::string_view> lookup(std::string_view english) const;

  // The rows in the order they were given.
  std::span<const CatalogueRow> rows() const { return rows_; }

 private:
  std::vector<CatalogueRow> rows_;
  std::unordered_map<std::string_view, std::string_view> translations_;
};

// Splits a catalogue table: one row per line, "key<TAB>translation", lines separated by "\n" (a final
// newline is allowed). Keys and translations are taken byte for byte, spaces included. A line
// without exactly one tab, an empty key or translation, or a carriage return is a fault of the
// program's own data and stops the process with a message naming the line.
std::vector<CatalogueRow> parseCatalogueTable(std::string_view table);

}  // namespace ostrel
