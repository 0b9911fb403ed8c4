// The cost of one sampler tick on each simulated machine: time per Sampler::sample() and the
// number of SMC driver calls it makes, for the app's full reading and for the helper daemon's
// (essential temperatures and fans).
//
// Run with scripts/benchmark (or build-bench/Benchmarks/OstrelKit/OstrelKitBenchmarks).

#include "OstrelKit/Sensors/Sampler.h"
#include "Platform/DriverOverride.h"
#include "Platform/Machine/SimulatedMachine.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>

namespace ostrel {
namespace {

// Passes every call through to the simulated machine and counts the parameter blocks.
class CountingDriver : public SMCDriver {
 public:
  explicit CountingDriver(std::shared_ptr<SMCDriver> inner) : inner_(std::move(inner)) {}
  bool hasService() override { return inner_->hasService(); }
  std::int32_t open(std::uint32_t& connection) override { return inner_->open(connection); }
  void close(std::uint32_t connection) override { inner_->close(connection); }
  std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override {
    calls.fetch_add(1, std::memory_order_relaxed);
    return inner_->callStructMethod(connection, selector, input, inputSize, output, outputSize);
  }
  std::atomic<std::int64_t> calls{0};

 private:
  std::shared_ptr<SMCDriver> inner_;
};

enum class Tick { app, daemon };

void sampleTick(benchmark::State& state, const char* profile, Tick tick) {
  // A folder of its own with a name nobody can foresee (mkdtemp): run as root, the device file and
  // its lock are made in it, so no other account may pick where they go.
  TemporaryFolder scratch("ostrel-bench");
  const std::filesystem::path& folder = scratch.path();
  SystemPaths::Scope scope({.root = folder, .home = folder});
  auto machine = std::make_shared<SimulatedMachine>(
      SimulatedMachine::Options{.device = folder / (std::string(profile) + ".device"),
                                .profile = MachineProfile::load(MachineProfile::locate(profile)),
                                .replaceOtherProfile = true});
  auto counting = std::make_shared<CountingDriver>(machine);
  DriverOverride<SMCDriver> smc(counting);
  DriverOverride<HIDEventSystem> hid(machine);
  DriverOverride<BatteryRegistry> battery(machine);

  Sampler sampler(nullptr, tick == Tick::app ? SamplerScope::all : SamplerScope::essential, false);
  if (tick == Tick::daemon) {
    sampler.parts = SamplerParts{SamplerParts::temperatures, SamplerParts::fans};
    sampler.fanLimitRefresh = 10;
  }
  sampler.sample();  // the first tick also reads the fan limits
  counting->calls = 0;
  std::int64_t readings = 0;
  for (auto _ : state) {
    Snapshot snapshot = sampler.sample();
    readings =
        static_cast<std::int64_t>(snapshot.temperatures.size() + snapshot.power.size() +
                                  snapshot.voltages.size() + snapshot.currents.size() + snapshot.fans.size());
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["driverCalls/sample"] = benchmark::Counter(static_cast<double>(counting->calls.load()) /
                                                            static_cast<double>(state.iterations()));
  state.counters["readings"] = benchmark::Counter(static_cast<double>(readings));
}

BENCHMARK_CAPTURE(sampleTick, AppleSiliconApp, "apple-silicon", Tick::app);
BENCHMARK_CAPTURE(sampleTick, AppleSiliconDaemon, "apple-silicon", Tick::daemon);
BENCHMARK_CAPTURE(sampleTick, IntelApp, "intel", Tick::app);
BENCHMARK_CAPTURE(sampleTick, IntelDaemon, "intel", Tick::daemon);
BENCHMARK_CAPTURE(sampleTick, FanlessApp, "fanless", Tick::app);
BENCHMARK_CAPTURE(sampleTick, FanlessDaemon, "fanless", Tick::daemon);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
