#pragma once

#include "CleanKit/Browser/ChromeAideReport.h"
#include "CleanKit/Browser/EndpointLookup.h"
#include "CleanKit/Browser/Snapshot.h"
#include "CleanKit/Browser/Tab.h"
#include "Platform/Net/Url.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::ChromeInspector {

// What a page diagnosis reaches outside itself, one seam per step, so that a test can run the
// flow without a browser, a sibling tool or a clock. `live()` gives the real operations.
struct DiagnosisSteps {
  using Environment = std::map<std::string, std::string>;
  using CancelCheck = std::function<bool()>;

  // The process environment, read anew each time it is needed.
  std::function<Environment()> environment;
  // The sibling tool's path, or none (chromeAideDiagTool).
  std::function<std::optional<std::string>(const Environment&, const std::string& home, const CancelCheck&)>
      findTool;
  // One run of the sibling tool's page diagnosis (chromeAideDiag).
  std::function<std::optional<ChromeAideReport>(const std::string& tool, bool measure,
                                                std::optional<double> watch, const CancelCheck&)>
      runTool;
  // The DevTools address, or why there is none (lookUpEndpoint).
  std::function<EndpointLookup(const std::string& app, const std::string& home, const Environment&)> endpoint;
  // One measuring round (sample); throws Failure.
  std::function<Snapshot(const Url&, const std::function<void(std::int64_t, std::int64_t)>&)> sample;
  // The tab list by scripting (tabs), or none.
  std::function<std::optional<std::vector<Tab>>(const std::string& app, const CancelCheck&)> tabs;
  // Sleeps this many seconds, ending early once the check answers true.
  std::function<void(double seconds, const CancelCheck&)> sleep;

  static DiagnosisSteps live();
};

}  // namespace ostrel::ChromeInspector
