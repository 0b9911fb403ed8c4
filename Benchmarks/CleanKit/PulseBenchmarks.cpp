// A warm machine pulse reading, timed in-process with the memory allocations it makes, since that
// is what the live views pay every 3 s. It has no peer: one whole reading against `top -bn1` is
// the "machine pulse" job of the benchmark driver (Benchmarks/Driver).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "CleanKit/Pulse/PulseSampler.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// Counts every allocation of the program; kept out of line so that the compiler pairs the calls
// with these definitions and not with the library's.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept {
  std::free(block);
}
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace ostrel {
namespace {

void PulseReadingWarm(benchmark::State& state) {
  PulseSampler sampler;
  sampler.sample();  // the first reading waits 0.4 s; the live views pay that once
  std::size_t programs = 0;
  std::uint64_t allocated = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const MachinePulse pulse = sampler.sample();
    allocated += allocations.load(std::memory_order_relaxed) - before;
    programs = pulse.hogs.size();
    benchmark::DoNotOptimize(pulse.hogs.data());
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  state.counters["programs"] = static_cast<double>(programs);
}

BENCHMARK(PulseReadingWarm)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
