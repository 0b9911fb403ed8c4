// One machine pulse reading against `top -bn1`, the system tool that answers the same question
// (load, memory and swap, and the busiest processes) on the same machine in one run.
//
// Both sides run the same way for the ratio: as whole processes through the command runner. Our
// side is this program started again with "--pulse-once": a fresh sampler's one reading (which
// measures CPU over its own 0.4 s, as top's first frame measures over its short delay), printed
// as top prints its header. Before the ratio is printed, the two outputs must agree on the load
// averages and the swap size. A warm sampler's reading is also timed in-process, with the memory
// allocations it makes, since that is what the live views pay every 3 s.

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "../Support/RatioReporter.h"
#include "AgentCore/Commands/CommandRunner.h"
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

std::string self;

std::string toolPath(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// The header lines of top that our reading also answers:
//   top - 21:47:42 up 29 min,  0 user,  load average: 20.73, 12.63, 7.28
//   MiB Swap:   2048.0 total,   2048.0 free,      0.0 used.  19584.4 avail Mem
int printOneReading() {
  PulseSampler sampler;
  const MachinePulse pulse = sampler.sample();
  std::printf("load average: %.2f, %.2f\n", pulse.load1, pulse.load5);
  std::printf("MiB Swap: %lld total, %lld used\n", static_cast<long long>(pulse.swapTotalMB),
              static_cast<long long>(pulse.swapUsedMB));
  std::printf("programs: %zu\n", pulse.hogs.size());
  return 0;
}

struct Header {
  double load1 = 0;
  double load5 = 0;
  double swapTotalMiB = 0;
};

// The number after `marker` in the text; nothing when the marker is missing.
std::optional<double> numberAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const char* start = text.c_str() + at + marker.size();
  const double value = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return value;
}

// Both outputs carry "load average: a, b" and "MiB Swap: <n> total"; nothing when one is missing.
std::optional<Header> header(const std::string& text) {
  const auto load1 = numberAfter(text, "load average: ");
  const size_t comma = text.find(',', text.find("load average: "));
  const auto load5 = comma == std::string::npos ? std::nullopt : numberAfter(text.substr(comma), ", ");
  const auto swap = numberAfter(text, "MiB Swap:");
  if (!load1 || !load5 || !swap) return std::nullopt;
  return Header{*load1, *load5, *swap};
}

CommandRunner::Result run(const std::string& program, const std::vector<std::string>& arguments) {
  return CommandRunner::run(program, arguments, std::nullopt, std::nullopt, 60, 16 << 20, false);
}

// Whether one run of each side tells the same loads (the kernel moves them every 5 s, so a small
// step between the two runs is allowed) and the same swap size in whole MiB.
std::optional<std::string> disagreement() {
  const auto ours = header(run(self, {"--pulse-once"}).output);
  const auto top = header(run(toolPath("top"), {"-bn1"}).output);
  if (!ours || !top) return "an output lacks its load or swap line";
  if (std::fabs(ours->load1 - top->load1) > 0.5 || std::fabs(ours->load5 - top->load5) > 0.5)
    return "the load averages differ";
  if (std::floor(top->swapTotalMiB) != ours->swapTotalMiB) return "the swap sizes differ";
  return std::nullopt;
}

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

// Times one run of the program per iteration, as the command runner starts it.
void timeProcess(benchmark::State& state, const std::string& program,
                 const std::vector<std::string>& arguments) {
  if (program.empty()) {
    state.SkipWithError("not installed (scripts/benchmark installs procps)");
    return;
  }
  for (auto _ : state) {
    const auto result = run(program, arguments);
    if (result.status != 0) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    benchmark::DoNotOptimize(result.output.data());
  }
}

void PulseReadingProcess(benchmark::State& state) {
  timeProcess(state, self, {"--pulse-once"});
}

void TopBn1(benchmark::State& state) {
  timeProcess(state, toolPath("top"), {"-bn1"});
}

BENCHMARK(PulseReadingWarm)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PulseReadingProcess)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(TopBn1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--pulse-once") return ostrel::printOneReading();
  ostrel::self = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ostrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\nRatios of wall-clock time per reading (below 1: the library is faster)\n";
  if (const auto problem = ostrel::disagreement()) {
    std::cout << "PulseReadingProcess / TopBn1: not compared, " << *problem << "\n";
  } else {
    reporter.printRatio("PulseReadingProcess", "TopBn1");
    reporter.printRatio("PulseReadingWarm", "TopBn1");
  }
  benchmark::Shutdown();
  return 0;
}
