#pragma once

#include "CleanKit/Browser/BrowserCloseReading.h"
#include "CleanKit/Browser/Tab.h"
#include "CleanKit/Browser/TabCloseResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What closing browser pages achieved, claiming no more than the readings show: how many of the
// selected pages were closed, how many are gone from the tab list read again, and how the
// browser's memory and the machine's pressure moved between a reading before the close and one
// after it.
struct BrowserCloseReview {
  std::vector<ChromeInspector::TabCloseResult> results;        // one per selected tab
  std::optional<std::vector<ChromeInspector::Tab>> remaining;  // the tabs listed after; none when that failed
  BrowserCloseReading before;
  BrowserCloseReading after;

  std::int64_t closed() const;   // results whose status is `closed`
  std::int64_t skipped() const;  // the other results
  // How many results name a tab that is no longer listed, whatever their status; none without a
  // listing, and none when the tabs listed after come from another run of the browser (it was
  // restarted meanwhile: every tab has a new key, so an open page would count as gone).
  std::optional<std::int64_t> verified() const;

  // "Closed 2 of 3 selected pages; ..." in the current language.
  std::string summary() const;
  // The skipped pages, the browser's memory, the machine's pressure before and after, and the
  // note that the follow-up is short; one line each, joined by line feeds. Readings less than
  // 1 s or more than 180 s apart are not compared.
  std::string detail() const;
};

}  // namespace ostrel
