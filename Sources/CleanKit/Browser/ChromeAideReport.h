#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::ChromeInspector {

// The JSON report the sibling browser tool `chrome-aide` prints for "diag pages --json" (schema
// 1), as the system reads it. Only read, never written. Keys are matched exactly; unknown keys
// are ignored; an optional key may be missing or null; a missing required key, or any listed key
// holding another JSON type, makes the whole report unreadable. A short example:
//
//   {"schema": 1, "generatedAt": 1765550000000, "staleRelayRecords": 0,
//    "pages": [{"handle": "p1", "windowId": 7, "index": 0, "url": "https://x.test/",
//               "metrics": {"JSHeapUsedSize": 52428800, "Nodes": 900, "JSEventListeners": 40},
//               "delta": {"seconds": 60, "JSHeapUsedSize": 4194304}, "leakClass": "heap_growing"}],
//    "workers": {"total": 3, "sites": [{"site": "https://x.test", "count": 3, "usedSize": 1048576}]}}
struct ChromeAideReport {
  struct Connection {
    std::optional<std::string> state;
  };
  struct Extension {
    struct Pending {
      std::optional<bool> blocked;  // the update waits until no tab is attached
    };
    std::optional<std::string> version;
    std::optional<std::string> published;
    std::optional<std::string> verdict;  // "behind_published" means out of date
    std::optional<std::string> hint;
    std::optional<bool> behindPublished;
    std::optional<Pending> pendingUpdate;
  };
  struct Metrics {
    std::optional<double> JSHeapUsedSize;  // bytes
    std::optional<double> Nodes;
    std::optional<double> JSEventListeners;
  };
  struct Delta {
    std::optional<double> seconds;
    std::optional<double> JSHeapUsedSize;  // bytes, may be negative
    std::optional<double> Nodes;
    std::optional<double> JSEventListeners;
  };
  struct Measure {
    std::optional<std::string> status;
    std::optional<std::string> reason;
  };
  struct Page {
    std::string handle;
    std::optional<std::int64_t> windowId;
    std::optional<std::int64_t> index;  // counted from 0
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<bool> discarded;
    std::optional<Metrics> metrics;
    std::optional<Measure> measure;
    std::optional<Delta> delta;
    std::optional<std::string> leakClass;
  };
  struct WorkerSite {
    std::string site;
    std::int64_t count = 0;
    std::optional<double> usedSize;  // bytes
  };
  struct Workers {
    std::optional<std::int64_t> total;
    std::optional<std::vector<WorkerSite>> sites;
  };

  std::int64_t schema = 0;
  std::optional<std::int64_t> exitCode;  // 2: not connected to its browser extension
  std::optional<std::string> exitReason;
  std::optional<double> generatedAt;  // milliseconds since 1970
  std::optional<Connection> connection;
  std::optional<Extension> extension;
  std::optional<std::int64_t> staleRelayRecords;
  std::vector<Page> pages;
  std::optional<Workers> workers;
};

// Throws (CleanKitError or nlohmann's error) when the document is not a readable report.
void from_json(const nlohmann::json& json, ChromeAideReport& report);

}  // namespace ostrel::ChromeInspector
