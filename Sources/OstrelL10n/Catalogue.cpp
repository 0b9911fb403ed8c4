/*
 * Parses a tab-separated table into rows and finds translations by their English key. Rows and map
 * hold views into the table's text, so no key or translation is copied. Lookup tries the bytes as
 * given and normalises only a non-ASCII text that missed. Malformed tables and repeated keys abort
 * the process while the catalogue is being built, so lookups need no error path.
 */
#include "OstrelL10n/Catalogue.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrel {
namespace {

// The detail is a view without a terminating zero, so it is printed with an explicit length.
[[noreturn]] void dataFault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "ostrel: message catalogue: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The composed (NFC) form of `text`; empty when ICU cannot provide it.
std::optional<std::string> composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU takes a 32-bit length, so the size is capped before the narrowing cast.
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  const icu::UnicodeString normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string result;
  normalized.toUTF8String(result);
  return result;
}

}  // namespace

Catalogue::Catalogue(std::vector<CatalogueRow> rows) : rows_(std::move(rows)) {
  translations_.reserve(rows_.size());
  for (const auto& row : rows_) {
    // `emplace` leaves an existing key alone and reports false, which is how a duplicate shows.
    if (!translations_.emplace(row.key, row.translation).second) dataFault("key occurs twice", row.key);
  }
}

std::optional<std::string_view> Catalogue::lookup(std::string_view english) const {
  if (const auto found = translations_.find(english); found != translations_.end()) return found->second;
  // Plain ASCII is already in its composed form; only other texts can be a decomposed spelling of a
  // key, so only they pay for normalisation, and only after the direct lookup missed.
  if (isAscii(english)) return std::nullopt;
  const auto normalized = composed(english);
  // An unchanged text would only repeat the lookup that has just missed.
  if (!normalized || *normalized == english) return std::nullopt;
  if (const auto found = translations_.find(*normalized); found != translations_.end()) return found->second;
  return std::nullopt;
}

std::vector<CatalogueRow> parseCatalogueTable(std::string_view table) {
  std::vector<CatalogueRow> rows;
  // One more than the line breaks, for a last line that has none.
  rows.reserve(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')) + 1);
  while (!table.empty()) {
    const auto end = table.find('\n');
    const auto line = table.substr(0, end);
    // `end` is npos on a last line without a line break; `substr` then took all that was left, and
    // the table is emptied to end the loop.
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    const auto tab = line.find('\t');
    // A blank line has no tab, so it is refused here as well.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos)
      dataFault("a line needs exactly one tab", line);
    if (line.find('\r') != std::string_view::npos) dataFault("carriage return in line", line);
    CatalogueRow row{line.substr(0, tab), line.substr(tab + 1)};
    if (row.key.empty() || row.translation.empty()) dataFault("empty key or translation", line);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace ostrel
