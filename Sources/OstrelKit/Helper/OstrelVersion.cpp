/*
 * Orders version texts by handing both unchanged to the shared numeric-order comparison.
 */
#include "OstrelKit/Helper/OstrelVersion.h"

#include "Platform/Text/NumericOrder.h"

namespace ostrel::OstrelVersion {

int compare(std::string_view a, std::string_view b) {
  return NumericOrder::compare(a, b);
}

}  // namespace ostrel::OstrelVersion
