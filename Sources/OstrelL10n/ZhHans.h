#pragma once

#include "OstrelL10n/Catalogue.h"

#include <string_view>

namespace ostrel {

// The Simplified Chinese catalogue, built on first use (safe when several threads ask at once) from
// the table compiled into the program, and never changed afterwards. Nothing is read from files.
const Catalogue& zhHans();

// The table behind `zhHans`, as stored in the source tree (zh-Hans.tsv), embedded at build time.
std::string_view zhHansTable();

}  // namespace ostrel
