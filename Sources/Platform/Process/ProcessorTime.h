#pragma once

#include <chrono>

namespace ostrel {

// The processor time the calling thread has used so far, by its own clock: what a bound on the
// work one thread does counts, however busy the rest of the machine is and however long the
// thread waits for a turn. Zero where the clock cannot be read.
std::chrono::nanoseconds threadProcessorTime();

}  // namespace ostrel
