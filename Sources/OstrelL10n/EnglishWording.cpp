/*
 * Parses the English wording table on the first call and hands every caller the same catalogue, by
 * reference.
 */
#include "OstrelL10n/EnglishWording.h"

#include <memory>
#include <mutex>

namespace ostrel {

const Catalogue& englishWording() {
  static std::once_flag once;
  static std::unique_ptr<const Catalogue> catalogue;
  std::call_once(once, [] {
    catalogue = std::make_unique<const Catalogue>(parseCatalogueTable(englishWordingTable()));
  });
  return *catalogue;
}

}  // namespace ostrel
