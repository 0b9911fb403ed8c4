// The scan-report cache as Disk Cleanup reads it back: a JSON file in the user's cache folder,
// taken only when it decodes whole, is valid and carries commands of shapes we build.

#include "CleanKit/Model/ScanReportCache.h"
#include "FuzzInput.h"

#include <filesystem>
#include <fstream>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static const std::string home = fuzz::scratch().path().string();
  static const auto file = std::filesystem::path(ScanReportCache::url(home));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  auto report = ScanReportCache::load(home, std::numeric_limits<double>::infinity(),
                                      std::chrono::system_clock::now(), [](const ScanReport& report) {
                                        report.totalBytes();
                                        ScanReportCache::scopeKey(report);
                                        return true;
                                      });
  if (report) {
    for (const CleanCategory& category : report->categories.value_or(std::vector<CleanCategory>{})) {
      report->bytes(category);
      report->blockedBytes(category);
    }
  }
  return 0;
}
