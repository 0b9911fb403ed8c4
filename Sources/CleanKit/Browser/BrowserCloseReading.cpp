/*
 * Takes a pulse sample first, then lists the user's processes, groups them into programs and keeps
 * the memory of the first whose name equals the requested one.
 */
#include "CleanKit/Browser/BrowserCloseReading.h"

#include "AgentCore/Processes/ProcessTable.h"

namespace ostrel {

BrowserCloseReading BrowserCloseReading::sample(const std::string& app, PulseSampler::Sources sources) {
  // These are copied out first because the sources are moved into the sampler below.
  const ProcFS proc = sources.proc;
  const std::uint32_t uid = sources.uid;
  const std::int32_t me = sources.me;
  BrowserCloseReading reading;
  reading.pulse = PulseSampler(std::move(sources)).sample();
  const auto table = ProcessTable::current(ProcessTable::Options{uid, false}, proc);
  for (const auto& program : MachinePulse::group(table.entries, true, me, std::nullopt)) {
    if (program.name == app) {
      reading.browserMemoryKB = program.memoryKB;
      break;
    }
  }
  return reading;
}

}  // namespace ostrel
