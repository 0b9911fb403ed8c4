#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/PulseSampler.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// One reading taken around a close of browser pages: the machine, and the memory of the
// browser's program.
struct BrowserCloseReading {
  MachinePulse pulse;
  // The memory in KiB of the user's program named exactly `app`; none when no program has that
  // name (the browser quit, or runs under another name).
  std::optional<std::int64_t> browserMemoryKB;

  // A reading now: a fresh sampler's pulse, and the current user's processes grouped into
  // programs by memory. Blocks while it reads the process table (the sampler's first reading
  // waits 0.4 s); never fails. `sources` are the sampler's, for tests.
  static BrowserCloseReading sample(const std::string& app, PulseSampler::Sources sources = {});
};

}  // namespace ostrel
