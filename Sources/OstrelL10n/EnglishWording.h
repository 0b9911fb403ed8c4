#pragma once

#include "OstrelL10n/Catalogue.h"

#include <string_view>

namespace ostrel {

// The English words this system shows for the texts whose words, as the code writes them, are about
// a desktop other than this one (its name, its file manager, its settings app, its keyboard, its
// folders) or name a place or command this system has elsewhere or not at all. Each
// row maps a key of the Simplified Chinese catalogue, the English text exactly as the code passes
// it to `tr`, to the English text shown in its place, with the same placeholders. Callers keep
// passing the key; a key without a row is shown as written. Built on first use (safe when several
// threads ask at once) from the table compiled into the program, and never changed afterwards.
const Catalogue& englishWording();

// The table behind `englishWording`, as stored in the source tree (en.tsv), embedded at build time.
std::string_view englishWordingTable();

}  // namespace ostrel
