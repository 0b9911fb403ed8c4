#pragma once

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// Shows every run as usual and keeps each benchmark's time per iteration, so a program can print
// how its own code compares with a system tool measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

  // "<ours> / <tool>: <ratio of the wall-clock times>" (below 1: ours is faster).
  void printRatio(const std::string& ours, const std::string& tool) const {
    const auto a = times.find(ours);
    const auto b = times.find(tool);
    if (a == times.end() || b == times.end() || b->second <= 0) {
      std::cout << ours << " / " << tool << ": not measured\n";
      return;
    }
    std::cout << ours << " / " << tool << ": " << a->second / b->second << "\n";
  }

  std::map<std::string, double> times;
};

}  // namespace ostrel
