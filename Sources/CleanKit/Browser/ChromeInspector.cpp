#include "CleanKit/Browser/ChromeInspector.h"

namespace ostrel::ChromeInspector {

bool isBrowser(std::string_view app) {
  return profileDirs.find(app) != profileDirs.end();
}

}  // namespace ostrel::ChromeInspector
