// File measurement and the duplicate finder against the system tools that answer the same
// question, in one run on one generated tree: FS::size against `du -s --apparent-size` and
// `du -s`, and Duplicates::find against `jdupes -r` (or `fdupes -r`). The tree (by default 200,000
// files in 10,000 nested folders, a tenth of them copies of others, some hard links) is made
// once below $TMPDIR and removed at the end; OSTREL_BENCH_FILES changes its size. The tools run
// through the command runner, as callers would run them. At the end the ratios of the mean
// wall-clock times are printed (below 1: the library is faster).

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../Support/RatioReporter.h"
#include "AgentCore/Commands/CommandRunner.h"
#include "CleanKit/Duplicates/Duplicates.h"
#include "CleanKit/FileSystem/FS.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string root;
  int files = 0;
  int copies = 0;
  int hardLinks = 0;
};

void writeFile(const std::string& path, const std::string& contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, contents.data(), contents.size()) < 0) std::cerr << "write failed: " << path << "\n";
  ::close(fd);
}

Tree makeTree() {
  Tree tree;
  const char* configured = std::getenv("OSTREL_BENCH_FILES");
  const int total = configured != nullptr ? std::max(1000, std::atoi(configured)) : 200'000;
  std::string pattern = (fs::temp_directory_path() / "ostrel-cleankit-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  tree.root = pattern;
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<int> sizes(1, 1500);
  std::vector<std::string> made;
  made.reserve(static_cast<size_t>(total));
  const int perFolder = 20;
  const int folders = (total + perFolder - 1) / perFolder;
  std::string contents;
  for (int folder = 0; folder < folders; ++folder) {
    const std::string dir = tree.root + "/a" + std::to_string(folder % 20) + "/b" +
                            std::to_string((folder / 20) % 20) + "/c" + std::to_string(folder / 400);
    fs::create_directories(dir);
    for (int i = 0; i < perFolder && tree.files < total; ++i) {
      const std::string path = dir + "/f" + std::to_string(i) + ".dat";
      const int kind = static_cast<int>(random() % 100);
      if (kind < 10 && !made.empty()) {  // a copy of an earlier file
        const std::string& original = made[random() % made.size()];
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        ++tree.copies;
      } else if (kind == 10 && !made.empty()) {  // a second name of an earlier file
        const std::string& original = made[random() % made.size()];
        if (::link(original.c_str(), path.c_str()) != 0) continue;
        ++tree.hardLinks;
      } else {
        const int size = sizes(random) * 7;  // 7 bytes to 10.5 KB, 1500 distinct sizes
        contents.resize(static_cast<size_t>(size));
        for (char& c : contents) c = static_cast<char>('a' + random() % 26);
        writeFile(path, contents);
        made.push_back(path);
      }
      ++tree.files;
    }
  }
  return tree;
}

const Tree& tree() {
  static const Tree instance = makeTree();
  return instance;
}

std::string toolPath(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

void runTool(benchmark::State& state, const std::string& tool, std::vector<std::string> arguments) {
  const std::string path = toolPath(tool);
  if (path.empty()) {
    state.SkipWithError((tool + " is not installed (scripts/benchmark installs it)").c_str());
    return;
  }
  arguments.push_back(tree().root);
  std::string output;
  for (auto _ : state) {
    const auto result =
        CommandRunner::run(path, arguments, std::nullopt, std::nullopt, 600, 256 << 20, false);
    if (result.status != 0) {
      state.SkipWithError((tool + " failed: " + result.output.substr(0, 200)).c_str());
      return;
    }
    output = result.output;
    benchmark::DoNotOptimize(result.output.data());
  }
  state.counters["lines"] = static_cast<double>(std::count(output.begin(), output.end(), '\n'));
  if (tool == "du") state.counters["KiB"] = std::atof(output.c_str());
}

void FSSize(benchmark::State& state) {
  TreeSize size;
  for (auto _ : state) {
    size = FS::size(tree().root, true, nullptr);
    benchmark::DoNotOptimize(size);
  }
  state.counters["files"] = static_cast<double>(size.files);
  state.counters["KiB"] = static_cast<double>(size.allocated / 1024);
}

void DuApparentSize(benchmark::State& state) {
  runTool(state, "du", {"-s", "--apparent-size"});
}
void Du(benchmark::State& state) {
  runTool(state, "du", {"-s"});
}

void DuplicatesFind(benchmark::State& state) {
  std::vector<DuplicateGroup> groups;
  for (auto _ : state) {
    groups = Duplicates::find({tree().root}, 1, std::make_shared<ScanCancellation>());
    benchmark::DoNotOptimize(groups.data());
  }
  size_t paths = 0;
  for (const auto& group : groups) paths += group.paths.size();
  state.counters["groups"] = static_cast<double>(groups.size());
  state.counters["paths"] = static_cast<double>(paths);
}

void Jdupes(benchmark::State& state) {
  if (!toolPath("jdupes").empty()) {
    runTool(state, "jdupes", {"-r", "-q"});
  } else {
    runTool(state, "fdupes", {"-r", "-q"});
  }
}

BENCHMARK(FSSize)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DuApparentSize)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Du)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DuplicatesFind)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Jdupes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const ostrel::Tree& tree = ostrel::tree();
  std::cout << "Tree: " << tree.files << " files (" << tree.copies << " copies, " << tree.hardLinks
            << " hard links) below " << tree.root << "\n";
  // One walk first, so every contender meets the same warm caches.
  benchmark::DoNotOptimize(ostrel::FS::size(tree.root, false, nullptr));
  ostrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "\nRatios of wall-clock time per call (below 1: the library is faster)\n";
  reporter.printRatio("FSSize", "DuApparentSize");
  reporter.printRatio("FSSize", "Du");
  reporter.printRatio("DuplicatesFind", "Jdupes");
  std::error_code error;
  std::filesystem::remove_all(tree.root, error);
  benchmark::Shutdown();
  return 0;
}
