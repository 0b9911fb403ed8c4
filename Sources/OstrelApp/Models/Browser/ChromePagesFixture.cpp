// Filling the browser pages model from two stored measuring rounds instead of a live browser, so
// that the page can be shown (and photographed) without a browser, DevTools or scripting.
#include "OstrelApp/Models/Browser/ChromePagesModel.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/FileSystem/FS.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace ostrel {

namespace {

// Sample files are read up to this size; a longer one is cut short and fails to decode.
constexpr std::size_t sampleLimit = 1'048'576;

// One measuring round in its JSON form, or none when the file cannot be read or decoded.
std::optional<ChromeInspector::Snapshot> readSample(const std::string& path) {
  auto text = FS::head(path, sampleLimit);
  if (!text) return std::nullopt;
  try {
    return JsonText::parseOrThrow(*text).get<ChromeInspector::Snapshot>();
  } catch (const std::exception&) {
    return std::nullopt;  // not JSON, or not a measuring round
  }
}

}  // namespace

bool ChromePagesModel::isStoredRound(const std::string& path) {
  return readSample(path).has_value();
}

void ChromePagesModel::loadFixture(const std::string& before, const std::string& after) {
  auto earlier = readSample(before);
  if (!earlier) return;
  auto later = readSample(after);
  if (!later) return;
  // A browser process of its own, so that the fixture's pages can be ticked like live ones.
  ProcessIdentity browser{42, ::getuid(), dateFromSeconds(100), "/fixture/browser"};
  std::vector<ChromeInspector::Tab> tabs;
  for (const auto& row : later->rows) {
    if (row.type != "page" || row.url.empty()) continue;
    bool first = tabs.empty();
    // Named by its row's target id, as the osascript stand-in names a tab, so that each copy of a
    // page open twice is paired with its own reading.
    tabs.emplace_back(1, static_cast<std::int64_t>(tabs.size()) + 1, row.url, row.title, row.targetId, first,
                      browser);
  }
  auto report = ChromeInspector::diagnose(*later, *earlier, ChromeInspector::Limits{});
  accept(ChromeInspector::diagnosis(report, app_, appMemoryKB_, gpuKB_), std::move(tabs));
}

}  // namespace ostrel
