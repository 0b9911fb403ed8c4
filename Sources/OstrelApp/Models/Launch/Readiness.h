#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

namespace ostrel {

// When the window-only mode's photograph may be taken: a test polled about once a second until
// it answers true. The facts are read from the models by the caller at each poll.
namespace Readiness {

struct Facts {
  double elapsed = 0;   // seconds since the window-only mode started
  bool noScan = false;  // "--no-scan" was given
  bool monitorHasSnapshot = false;
  bool monitorCannotSample = false;  // no sampler could be made: no sample will come
  bool pulseSampled = false;
  bool memoryHasBreakdown = false;
  bool browserHasDiagnosis = false;
  bool diskHasReport = false;
  bool diskScanning = false;
  bool diskLoadingSaved = false;  // a saved report is still being looked for
  bool agentsHaveReport = false;
  bool agentsScanning = false;
  bool appsLoading = false;
  bool appsLoaded = false;       // a load of the installed apps has finished (it may have found none)
  bool appsHaveOrphans = false;  // the leftovers list exists (it may be empty)
  bool spaceHasTree = false;
  bool spaceScanning = false;
  bool overviewMeasuring = false;  // the space overview measures the startup disk
};

// The longest the photograph waits for its page, in seconds; a page still not ready then is
// photographed as it is, and that is said.
constexpr double limitSeconds = 90.0;

// The page's own condition (strict comparisons of elapsed time). A page of the monitor's is ready
// with its first sample, or at once when no sample can come (the page then shows why).
bool pageReady(const MainPage& page, const Facts& facts);

}  // namespace Readiness
}  // namespace ostrel
