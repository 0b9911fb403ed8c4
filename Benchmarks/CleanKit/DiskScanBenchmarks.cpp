// A full disk scan against `du -s` over the same home folder, in one run on one generated home:
// by default 200,000 files in project output, package-manager caches, other apps' caches, logs and
// Xcode data (OSTREL_BENCH_FILES changes the count), made once below $TMPDIR and removed at the
// end. Before the ratio is printed the scan's figures are checked against du: the bytes of every
// offered path, summed by `du -s -B1 -c`, must equal the bytes of the scan's items. A last scan
// runs with OSTREL_CLEAN_TIMING set, so each job's time is written to standard error.

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../Support/RatioReporter.h"
#include "AgentCore/Commands/CommandRunner.h"
#include "CleanKit/Scanners/DiskScanner.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Times repeated scans of one generated folder tree against du runs over the same tree, then
// prints the ratio. The tree is built on the first call of home() and shared from then on, so main
// calls it before any timing starts. FullScan reaches it through options() and scan(), Du passes
// its root straight to the tool, and FullScan also compares its byte total with duBytes(). The
// tree is removed last because the extra scan after the ratio still reads it.
struct Home {
  std::string root;
  int files = 0;
};

// The generator is shared by reference across the whole build, so an added or reordered call
// changes the sizes and contents of every file made after it.
void writeFile(const std::string& path, size_t size, std::mt19937_64& random) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string contents(size, 'a');
  for (char& c : contents) c = static_cast<char>('a' + random() % 26);
  if (::write(fd, contents.data(), contents.size()) < 0) std::cerr << "write failed: " << path << "\n";
  ::close(fd);
}

void setAge(const std::string& path, long long secondsAgo) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  // Access and modification time get the same value; lutimes would date a symbolic link itself,
  // not its target.
  const timeval times[2] = {{now.tv_sec - secondsAgo, 0}, {now.tv_sec - secondsAgo, 0}};
  ::lutimes(path.c_str(), times);
}

// Files spread over `folders` folders below `base` (two levels deep), each folder aged.
void fill(Home& home, const std::string& base, int folders, int perFolder, long long age,
          std::mt19937_64& random) {
  std::uniform_int_distribution<int> sizes(1, 1500);
  for (int f = 0; f < folders; ++f) {
    const std::string dir = home.root + "/" + base + "/p" + std::to_string(f) + "/d" + std::to_string(f % 7);
    fs::create_directories(dir);
    for (int i = 0; i < perFolder; ++i) {
      const std::string file = dir + "/f" + std::to_string(i);
      // Sizes run from 5 to 7500 bytes in steps of 5.
      writeFile(file, static_cast<size_t>(sizes(random)) * 5, random);
      if (age > 0) setAge(file, age);
      ++home.files;
    }
    // Folders are dated only after their files are written, and the inner one before its parent,
    // because creating an entry renews the modification time of the folder that holds it.
    if (age > 0) {
      setAge(dir, age);
      setAge(home.root + "/" + base + "/p" + std::to_string(f), age);
    }
  }
}

Home makeHome() {
  Home home;
  const char* configured = std::getenv("OSTREL_BENCH_FILES");
  // The floor of 2000 keeps every integer division below above zero: unit is then 20, and 20 * 50
  // / 40 / 25 still gives one file per node_modules folder.
  const int total = configured != nullptr ? std::max(2000, std::atoi(configured)) : 200'000;
  std::string pattern = (fs::temp_directory_path() / "ostrel-scan-bench-XXXXXX").string();
  // 90 days in seconds, used for the logs; an age of 0 leaves files with the time they were
  // written.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  home.root = pattern;
  std::mt19937_64 random(20260301);
  const int unit = total / 100;  // files per percent
  const long long old = 90LL * 86'400;
  // Half of the files in 40 Node projects' dependencies.
  for (int p = 0; p < 40; ++p) {
    const std::string project = home.root + "/code/app" + std::to_string(p);
    fs::create_directories(project + "/src");
    writeFile(project + "/package.json", 200, random);
    writeFile(project + "/src/index.js", 2000, random);
    home.files += 2;
    // With 200,000 files unit is 2000, so each folder gets 2000 * 50 / 40 / 25 = 100 files, and 40
    // projects of 25 folders hold 100,000.
    fill(home, "code/app" + std::to_string(p) + "/node_modules", 25, unit * 50 / 40 / 25, 0, random);
  }
  fill(home, ".npm/_cacache", 40, unit * 10 / 40, 0, random);
  fill(home, "Library/Caches/pip", 20, unit * 5 / 20, 0, random);
  fill(home, ".cargo/registry/cache", 20, unit * 5 / 20, 0, random);
  fill(home, "Library/Developer/Xcode/DerivedData", 20, unit * 10 / 20, 0, random);
  for (int vendor = 0; vendor < 30; ++vendor) {
    // The 60 is 30 vendors times 2 folders. Division rounds down: 2000 * 10 / 60 gives 333 files a
    // folder, 19,980 in all, so the final count differs slightly from the configured one.
    fill(home, "Library/Caches/com.vendor" + std::to_string(vendor), 2, unit * 10 / 60, 4 * 3600, random);
  }
  fill(home, "Library/Logs", 30, unit * 10 / 30, old, random);
  return home;
}

const Home& home() {
  static const Home instance = makeHome();
  return instance;
}

ScanOptions options() {
  ScanOptions value;
  value.home = home().root;
  value.projectRoots = {home().root + "/code"};
  value.discoverProjectRoots = false;
  return value;
}

ScanReport scan() {
  DiskScanner scanner(options());
  scanner.saveReport = false;
  // An empty process table replaces the machine's own, so programs that happen to run cannot
  // influence the result through it.
  scanner.listProcesses = [] { return ProcessTable{}; };
  return scanner.scan();
}

std::int64_t duBytes(const std::vector<std::string>& paths) {
  std::vector<std::string> arguments = {"-s", "-B1", "-c"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  const auto result =
      CommandRunner::run("/usr/bin/du", arguments, std::nullopt, std::nullopt, 600, 64 << 20, false);
  // No sum of file sizes is -1, so a failed du ends up as a mismatch in FullScan.
  if (result.status != 0) return -1;
  // With -c the total is the last line. The search starts before the closing newline, so for
  // "4096\t/a\n4096\ttotal\n" it finds the newline after "/a", and atoll reads 4096 up to the tab.
  const size_t last = result.output.rfind('\n', result.output.size() - 2);
  return std::atoll(result.output.c_str() + (last == std::string::npos ? 0 : last + 1));
}

void FullScan(benchmark::State& state) {
  ScanReport report;
  for (auto _ : state) {
    report = scan();
    benchmark::DoNotOptimize(report.items.data());
  }
  std::int64_t bytes = 0;
  std::vector<std::string> paths;
  for (const CleanItem& item : report.items) {
    bytes += item.bytes;
    paths.insert(paths.end(), item.paths.begin(), item.paths.end());
  }
  // This runs after the loop, outside the measured time, on the report of the last iteration. One
  // du call counts a file reached by two paths once, so items that overlap would show up as a
  // difference.
  const std::int64_t du = duBytes(paths);
  if (du != bytes) {
    state.SkipWithError(("the scan's items hold " + std::to_string(bytes) + " bytes, du counts " +
                         std::to_string(du) + " in their paths")
                            .c_str());
    return;
  }
  state.counters["items"] = static_cast<double>(report.items.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void Du(benchmark::State& state) {
  std::string output;
  for (auto _ : state) {
    const auto result = CommandRunner::run("/usr/bin/du", {"-s", home().root}, std::nullopt, std::nullopt,
                                           600, 1 << 20, false);
    if (result.status != 0) {
      state.SkipWithError(("du failed: " + result.output.substr(0, 200)).c_str());
      return;
    }
    output = result.output;
    benchmark::DoNotOptimize(result.output.data());
  }
  // atof reads the leading number of du's line and stops at the tab before the path.
  state.counters["KiB"] = std::atof(output.c_str());
}

// Wall-clock time is needed for a fair ratio, since du works in a child process whose CPU time is
// not this thread's.
BENCHMARK(FullScan)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Du)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Bad arguments end the program before the home exists, so nothing is left to remove.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const ostrel::Home& home = ostrel::home();
  std::cout << "Home: " << home.files << " files below " << home.root << "\n";
  benchmark::DoNotOptimize(ostrel::scan());  // warm caches for every contender
  ostrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\nRatio of wall-clock time per call (below 1: the scan is faster)\n";
  reporter.printRatio("FullScan", "Du");
  // Flushed so that this heading comes out before the job times, which go to standard error.
  std::cout << "\nPer-job times of one more scan (OSTREL_CLEAN_TIMING):\n" << std::flush;
  ::setenv("OSTREL_CLEAN_TIMING", "1", 1);
  benchmark::DoNotOptimize(ostrel::scan());
  ::unsetenv("OSTREL_CLEAN_TIMING");
  // With an error_code, remove_all reports a failure there instead of throwing, so shutdown still
  // follows.
  std::error_code error;
  std::filesystem::remove_all(home.root, error);
  benchmark::Shutdown();
  return 0;
}
