/*
 * Answers from the page and the facts alone and keeps no state, so repeated polls are independent
 * and an earlier true is not remembered.
 */
#include "OstrelApp/Models/Launch/Readiness.h"

namespace ostrel::Readiness {

bool pageReady(const MainPage& page, const Facts& facts) {
  const bool monitorSettled = facts.monitorHasSnapshot || facts.monitorCannotSample;
  using Kind = MainPage::Kind;
  switch (page.kind) {
    case Kind::browser:
      return facts.browserHasDiagnosis;
    case Kind::disk:
      // The space overview is photographed once its measurement has ended.
      if (page.diskPage.kind == DiskPage::Kind::overview && facts.overviewMeasuring) return false;
      // Without scans a report is not required, but a running scan or a saved report still loading
      // holds the picture back.
      if (facts.noScan) return !facts.diskScanning && !facts.diskLoadingSaved;
      return facts.diskHasReport && !facts.diskScanning && !facts.diskLoadingSaved;
    case Kind::agents:
      return facts.agentsHaveReport && !facts.agentsScanning;
    case Kind::apps:
      if (page.appsTab == AppsTab::leftovers) return facts.appsHaveOrphans;
      return !facts.appsLoading && facts.appsLoaded;
    case Kind::space:
      if (page.spaceTab == SpaceTab::duplicates) return true;
      return facts.spaceHasTree && !facts.spaceScanning;
    case Kind::overview:
      // A monitor that cannot sample satisfies only the first term: the pulse must still have
      // sampled, and an elapsed time of exactly 4.0 is too early.
      return monitorSettled && facts.pulseSampled && facts.elapsed > 4.0;
    case Kind::memory:
      return facts.memoryHasBreakdown && facts.elapsed > 4.0;
    case Kind::sensors:
    case Kind::fans:
    case Kind::settings:
      return monitorSettled;
  }
  return true;
}

}  // namespace ostrel::Readiness
