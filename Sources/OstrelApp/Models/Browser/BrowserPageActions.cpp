/*
 * Binds each browser operation to its real implementation: listing, closing and reading forward to
 * ChromeInspector or BrowserCloseReading, while the pause puts the calling thread to sleep for
 * five seconds, so it belongs on a background thread.
 */
#include "OstrelApp/Models/Browser/BrowserPageActions.h"

#include "CleanKit/Browser/ChromeInspector.h"

#include <chrono>
#include <thread>

namespace ostrel {

BrowserPageActions BrowserPageActions::live() {
  BrowserPageActions actions;
  actions.tabs = [](const std::string& app) { return ChromeInspector::tabs(app); };
  actions.close = [](const std::vector<ChromeInspector::Tab>& tabs, const std::string& app) {
    return ChromeInspector::closeTabs(tabs, app);
  };
  actions.reading = [](const std::string& app) { return BrowserCloseReading::sample(app); };
  actions.wait = [] { std::this_thread::sleep_for(std::chrono::seconds(5)); };
  return actions;
}

}  // namespace ostrel
