// A process's files in the kernel's process file system ("<pid>/stat", "status", "statm",
// "cmdline") and the system's "meminfo", as the process table and the process walk read them:
// under a fixture root they can hold anything. Whatever they say, no size read is negative or
// larger than a process can have, and no arithmetic on them overflows (the sanitizers' build says).
//
// The input is the five files' contents in that order, cut at NUL bytes ("cmdline", the last, keeps
// its own).

#include "AgentCore/Processes/ProcFS.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Processes/ProcessWalk.h"
#include "FuzzInput.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::array files{"7/stat", "7/status", "7/statm", "meminfo", "7/cmdline"};
constexpr int64_t largestKB = int64_t{1} << 47;

void check(int64_t kilobytes) {
  if (kilobytes < 0 || kilobytes > 2 * largestKB) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static const std::filesystem::path root = [] {
    const auto path = fuzz::scratch().path() / "proc";
    std::filesystem::create_directories(path / "7");
    std::ofstream(path / "stat") << "cpu  1 2 3 4\nbtime 1765000000\n";
    return path;
  }();
  const auto values = fuzz::fields(fuzz::text(data, size), '\0', files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ofstream out(root / files[i], std::ios::binary | std::ios::trunc);
    if (i < values.size()) out << values[i];
  }

  const ProcFS proc{root.string(), 100, [] { return 1765000500.0; }, 4};
  if (const auto statm = proc.statm(7)) {
    check(statm->residentKB);
    check(statm->sharedKB);
    if (statm->sharedKB > statm->residentKB) std::abort();
  }
  if (const auto status = proc.status(7)) {
    check(status->residentKB);
    check(status->anonymousKB);
    check(status->swappedKB);
  }
  for (const auto& process : ProcessTable::current({.uid = std::nullopt}, proc).entries) {
    check(process.rssKB);
    check(process.footprintKB);
  }
  ProcessWalk walk(proc);
  for (int round = 0; round < 2; ++round) {
    for (const auto& process : walk.usage({})) {
      check(process.residentKB);
      check(process.footprintKB);
      walk.details(process);
    }
  }
  return 0;
}
