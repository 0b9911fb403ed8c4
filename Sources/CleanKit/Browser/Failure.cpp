/*
 * Builds the DevTools connection error, with one translated sentence for every kind; only
 * errorDescription looks the translation up again.
 */
#include "CleanKit/Browser/Failure.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::ChromeInspector {

Failure::Failure(Kind kind)
    : std::runtime_error(tr("Could not reach the browser's DevTools connection.")), kind_(kind) {}

std::string Failure::errorDescription() const {
  return tr("Could not reach the browser's DevTools connection.");
}

}  // namespace ostrel::ChromeInspector
