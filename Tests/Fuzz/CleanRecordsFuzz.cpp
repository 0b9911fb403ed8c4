// The records Disk Cleanup and Space Lens keep as JSON (reports, removal results, disk space
// snapshots and observations, duplicate groups). A record that decodes must encode, and its JSON
// must survive another decode unchanged.

#include "CleanKit/DiskSpace/DiskSpaceObservation.h"
#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"
#include "CleanKit/Duplicates/DuplicateGroup.h"
#include "CleanKit/Model/ScanReport.h"
#include "CleanKit/Removal/CleanResult.h"
#include "FuzzInput.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

using namespace ostrel;

// What is shown of a decoded record.
void show(const ScanReport& report) {
  report.totalBytes();
  for (const CleanItem& item : report.items) {
    report.bytes(item.category);
    report.blockedBytes(item.category);
  }
}
void show(const CleanResult& result) {
  if (result.spaceObservation) result.spaceObservation->summary();
}
void show(const DiskSpaceObservation& observation) {
  observation.summary();
}
void show(const DiskSpaceSnapshot&) {}
void show(const DuplicateGroup&) {}

template <class Record>
void roundTrip(const nlohmann::json& json) {
  Record record;
  try {
    record = json.get<Record>();
  } catch (const std::exception&) {
    return;  // not this record: refused whole
  }
  show(record);
  const nlohmann::json encoded = record;
  if (nlohmann::json(encoded.get<Record>()) != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = JsonText::parse(fuzz::text(data, size));
  if (json.is_discarded()) return 0;
  roundTrip<ScanReport>(json);
  roundTrip<CleanResult>(json);
  roundTrip<DiskSpaceSnapshot>(json);
  roundTrip<DiskSpaceObservation>(json);
  roundTrip<DuplicateGroup>(json);
  return 0;
}
