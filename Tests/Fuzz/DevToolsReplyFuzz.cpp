// A browser's DevTools replies as a measuring round reads them: each message decoded as the
// client decodes what arrives on its connection (a text nested too deep is dropped), then the
// target list, a page's metrics and a worker's heap usage read from the replies, and the round
// they make diagnosed. The input is up to three messages cut at 0x1E: the target list, the
// metrics reply, the heap-usage reply. No input may crash, hang or read out of bounds.
//
// Declared with ostrel_fuzz_target(DevToolsReplyFuzz LINKS CleanKit); its seed corpus is the
// folder DevToolsReplyFuzz/ beside this file.

#include "CleanKit/Browser/CDP.h"
#include "CleanKit/Browser/ChromeInspector.h"
#include "FuzzInput.h"

namespace {

using namespace ostrel;
using ChromeInspector::CDP;

CDP::Reply replyOf(std::string_view message) {
  if (auto decoded = CDP::decode(message)) return decoded->reply;
  return {std::nullopt, "timeout"};  // what a call gets when no reply it can read arrives
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto messages = fuzz::fields(fuzz::text(data, size), '\x1e', 3);
  auto rows = ChromeInspector::targetRows(replyOf(messages[0]));
  if (!rows) return 0;
  const CDP::Reply metrics = replyOf(messages.size() > 1 ? messages[1] : std::string_view());
  const CDP::Reply usage = replyOf(messages.size() > 2 ? messages[2] : std::string_view());
  for (auto& target : *rows) {
    if (target.type == "page") {
      ChromeInspector::readMetrics(metrics, target);
    } else if (usage.result) {
      target.heap = ChromeInspector::heapUsed(usage);
    }
  }
  const ChromeInspector::Snapshot before(1'750'000'000'000.0, *rows);
  const ChromeInspector::Snapshot after(1'750'000'060'000.0, std::move(*rows));
  ChromeInspector::diagnose(after, before);
  return 0;
}
