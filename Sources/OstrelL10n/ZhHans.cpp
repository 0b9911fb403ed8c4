/*
 * Parses the Simplified Chinese table on the first call and hands every caller the same catalogue,
 * by reference.
 */
#include "OstrelL10n/ZhHans.h"

#include <memory>
#include <mutex>

namespace ostrel {

const Catalogue& zhHans() {
  static std::once_flag once;
  static std::unique_ptr<const Catalogue> catalogue;
  std::call_once(once,
                 [] { catalogue = std::make_unique<const Catalogue>(parseCatalogueTable(zhHansTable())); });
  return *catalogue;
}

}  // namespace ostrel
