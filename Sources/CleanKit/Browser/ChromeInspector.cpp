/*
 * Decides browser support by passing the name unchanged to BrowserInstall's known list.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include "Platform/Browser/BrowserInstall.h"

namespace ostrel::ChromeInspector {

bool isBrowser(std::string_view app) {
  return BrowserInstall::isKnown(app);
}

}  // namespace ostrel::ChromeInspector
