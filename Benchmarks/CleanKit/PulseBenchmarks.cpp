// A warm machine pulse reading, timed in-process with the memory allocations it makes, since that
// is what the live views pay every 3 s. It has no peer: one whole reading against `top -bn1` is
// the "machine pulse" job of the benchmark driver (Benchmarks/Driver).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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

// `count` sleeping processes of this user for a reading to walk past, as the idle benchmark gives
// the application; they end with the benchmark, however it ends.
class Sleepers {
 public:
  explicit Sleepers(int count) {
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t child = ::fork();
      if (child < 0) break;
      if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        ::execlp("sleep", "sleep", "infinity", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      pids_.push_back(child);
    }
  }
  ~Sleepers() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// A warm reading as the application makes it: over the walk it shares with its other readers,
// which holds every process's "stat" open, with 500 more processes of this user on the machine.
void PulseReadingShared(benchmark::State& state) {
  const Sleepers sleepers(500);
  PulseSampler::Sources sources;
  sources.shared = std::make_shared<SharedProcessWalk>();
  PulseSampler sampler(std::move(sources));
  sampler.sample();
  for (auto _ : state) {
    const MachinePulse pulse = sampler.sample();
    benchmark::DoNotOptimize(pulse.hogs.data());
  }
}

BENCHMARK(PulseReadingShared)->UseRealTime()->Unit(benchmark::kMillisecond);

// The walk of such a reading alone: every process's CPU time, the user's measured.
void ProcessWalkShared(benchmark::State& state) {
  const Sleepers sleepers(500);
  SharedProcessWalk shared;
  ProcessWalk& walk = SharedProcessWalk::current(shared);
  const ProcessWalk::Listing everyone{.uid = std::nullopt, .measured = ::getuid()};
  std::size_t processes = walk.usage(everyone).size();
  for (auto _ : state) {
    const auto usage = walk.usage(everyone);
    processes = usage.size();
    benchmark::DoNotOptimize(usage.data());
  }
  state.counters["processes"] = static_cast<double>(processes);
}

BENCHMARK(ProcessWalkShared)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
