// The process services against the system tools that answer the same question, on the same
// machine in one run: ProcessTable::current() against `ps -eo pid,ppid,uid,rss,args`, and
// OpenFiles::current against `lsof -u` where lsof is installed. The tools run through the
// command runner, as callers would run them; at the end the ratios of the mean wall-clock times
// are printed (below 1: the library is faster).

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Files/OpenFiles.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "../Support/RatioReporter.h"

namespace ostrel {
namespace {

std::string toolPath(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

void runTool(benchmark::State& state, const std::string& tool, const std::vector<std::string>& arguments) {
  const std::string path = toolPath(tool);
  if (path.empty()) {
    state.SkipWithError((tool + " is not installed (scripts/benchmark installs it)").c_str());
    return;
  }
  size_t lines = 0;
  for (auto _ : state) {
    const auto result = CommandRunner::run(path, arguments, std::nullopt, std::nullopt, 60, 64 << 20, false);
    if (result.status != 0 && tool != "lsof") {  // lsof answers 1 when some files were unreadable
      state.SkipWithError((tool + " failed: " + result.output).c_str());
      return;
    }
    lines = static_cast<size_t>(std::count(result.output.begin(), result.output.end(), '\n'));
    benchmark::DoNotOptimize(result.output.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void ProcessTableCurrentAllUsers(benchmark::State& state) {
  size_t count = 0;
  for (auto _ : state) {
    const auto table = ProcessTable::current({.uid = std::nullopt});
    count = table.entries.size();
    benchmark::DoNotOptimize(table.entries.data());
  }
  state.counters["processes"] = static_cast<double>(count);
}

void PsAllUsers(benchmark::State& state) {
  runTool(state, "ps", {"-eo", "pid,ppid,uid,rss,args"});
}

void ProcessTableUsageAllUsers(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ProcessTable::usage(std::nullopt).data());
}

void OpenFilesCurrentUser(benchmark::State& state) {
  size_t count = 0;
  for (auto _ : state) {
    const auto snapshot = OpenFiles::current(::geteuid());
    count = snapshot ? snapshot->holders.size() : 0;
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["holders"] = static_cast<double>(count);
}

void LsofCurrentUser(benchmark::State& state) {
  runTool(state, "lsof", {"-n", "-P", "-w", "-u", std::to_string(::geteuid())});
}

BENCHMARK(ProcessTableCurrentAllUsers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PsAllUsers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ProcessTableUsageAllUsers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenFilesCurrentUser)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LsofCurrentUser)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ostrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\nRatios of wall-clock time per call (below 1: the library is faster)\n";
  reporter.printRatio("ProcessTableCurrentAllUsers", "PsAllUsers");
  reporter.printRatio("OpenFilesCurrentUser", "LsofCurrentUser");
  benchmark::Shutdown();
  return 0;
}
