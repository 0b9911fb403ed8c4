/*
 * Times our program against peer programs and checks that both give equivalent output. compare
 * starts the launcher, makes the wanted trees, then takes each chosen job in turn: filled turns
 * its templates into argument vectors, runProcess runs them, and the job's agree function judges
 * the output of the untimed first runs. The timed runs follow and their medians complete the table
 * row. runProcess sends a request over the shared launcher socket and waits for the report, so
 * startLauncher must come first and requests must not overlap. Extra runs use ChildProcess
 * instead, after the table.
 */
#include "Harness.h"

#include "GeneratedTree.h"
#include "Jobs.h"
#include "Platform/Process/ChildProcess.h"
#include "Support/PassedDescriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel::bench {
namespace {

// A status of -1 remains when the run could not be requested or no full report came back; compare
// treats it like any other status that is not 0, as a failure.
struct Run {
  int status = -1;
  std::string output;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the whole process
  long peakKB = 0;        // maximum resident set of the process
};

// The tiny process that starts every timed program (launch.cpp), and its socket.
int launcher = -1;

// True means that the socket pair and the fork worked; the exec takes place in the child and its
// result is not part of the answer.
bool startLauncher(const std::string& program) {
  int ends[2];
  // SOCK_SEQPACKET keeps message boundaries, so one request or one report is one message and needs
  // no length in front.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const pid_t child = ::fork();
  // The copy dup2 makes at descriptor 3 stays open across the exec, unlike the close-on-exec
  // originals. _exit skips the exit handlers and stdio buffers inherited from the parent.
  if (child == 0) {
    ::dup2(ends[1], 3);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return false;
  }
  launcher = ends[0];
  return true;
}

// Received as raw bytes, so the launcher must send the same field order, types and padding; a
// change here needs the same change there.
struct Report {
  int status;
  double seconds;
  double cpuSeconds;
  long peakKB;
};

// Runs the program as a whole process through the launcher: standard output into a pipe read to
// its end, standard error to the null device; the wall time spans start to reaping, the processor
// time and peak memory are the kernel's account of the child.
Run runProcess(const std::vector<std::string>& argv) {
  Run run;
  std::string words;
  // Each argument ends in a NUL, so spaces and empty arguments survive: "du" and "-s" become 6
  // bytes.
  for (const std::string& argument : argv) words.append(argument).push_back('\0');
  int pipeEnds[2];
  if (launcher < 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
  // The write end travels with the arguments. Our own copy must be closed right afterwards, or the
  // read below would never see the end of the output.
  const bool sent = testing::sendDescriptor(launcher, pipeEnds[1], words.data(), words.size());
  ::close(pipeEnds[1]);
  if (sent) {
    char buffer[65536];
    // The output is drained before the report is awaited: a program that prints more than the pipe
    // holds blocks until someone reads, and would never finish. An interrupted read is repeated;
    // another error keeps what has arrived.
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) break;
      run.output.append(buffer, static_cast<std::size_t>(count));
    }
    Report report{};
    // A closed socket or a message of another size leaves the defaults in place, but the output
    // already read is still returned.
    if (::recv(launcher, &report, sizeof report, 0) == static_cast<ssize_t>(sizeof report)) {
      run.status = report.status;
      run.seconds = report.seconds;
      run.cpuSeconds = report.cpuSeconds;
      run.peakKB = report.peakKB;
    }
  }
  ::close(pipeEnds[0]);
  return run;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // For "/usr/bin:/bin", 13 characters long, start takes the values 0, 9 and 14: two folders are
  // tried, then the loop ends.
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The argument vector with "{tree}", "{uid}" and "{ours}" (the file holding our output) filled in.
std::vector<std::string> filled(const std::vector<std::string>& argv, const std::string& tree,
                                const std::string& ours = "") {
  std::vector<std::string> result;
  for (std::string argument : argv) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{tree}", tree},
                                     {"{uid}", std::to_string(::geteuid())},
                                     {"{ours}", ours}}) {
      // Searches again from the beginning after each replacement, so a value must not contain its
      // own key, or the loop would not end.
      for (std::size_t at; (at = argument.find(key)) != std::string::npos;)
        argument.replace(at, key.size(), value);
    }
    result.push_back(argument);
  }
  return result;
}

// Sorts its own copy. An even count takes the upper of the two middle values: 5 values and 4
// values both give index 2. No values, as with runs at 0, give zero.
template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? T{} : values[values.size() / 2];
}

// 0.1234 becomes "0.123 s" and 12.5 becomes "12.50 s".
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 1 ? "%.3f s" : "%.2f s", value);
  return text;
}

std::string memory(long kilobytes) {
  char text[32];
  if (kilobytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(kilobytes) / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kilobytes) / 1024.0);
  }
  return text;
}

// Shortens a command for display. It stops at the first argument with a slash, other than the
// program itself, and drops everything after it too: rdfind with "-outputname /dev/stdout" and a
// folder shows as "rdfind -outputname".
std::string command(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& argument : argv) {
    if (argument.find('/') != std::string::npos && argument != argv[0]) break;  // the folder goes
    text += (text.empty() ? "" : " ") + argument;
  }
  return text;
}

// The reference run of a job: its command, with "{ours}" standing for a file that holds our
// untimed run's output (removed afterwards).
Run runReference(const std::vector<std::string>& reference, const std::string& tree,
                 const std::string& ours) {
  const bool wantsOurs = std::any_of(reference.begin(), reference.end(), [](const std::string& argument) {
    return argument.find("{ours}") != std::string::npos;
  });
  if (!wantsOurs) return runProcess(filled(reference, tree));
  std::string file = (std::filesystem::temp_directory_path() / "ostrel-bench-ours-XXXXXX").string();
  // mkstemp replaces the X's in place, so file then holds the real name. The descriptor is not
  // needed, since the stream below opens the file by that name.
  const int fd = ::mkstemp(file.data());
  if (fd < 0) return {};
  ::close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reference command reads it.
  std::ofstream(file, std::ios::binary) << ours;
  Run run = runProcess(filled(reference, tree, file));
  ::unlink(file.c_str());
  return run;
}

// Runs the program untimed with standard output to the null device, waits for it and then shows
// its standard error; false when it could not start or failed.
bool runShowingErrors(const std::vector<std::string>& argv) {
  try {
    const ChildProcess::Result run = ChildProcess::run(argv, {.captureOutput = false});
    std::fwrite(run.errorOutput.data(), 1, run.errorOutput.size(), stderr);
    return run.status == 0;
  } catch (const std::system_error&) {
    return false;
  }
}

// The profile and number of files of the tree a fixture works on.
std::pair<GeneratedTree::Profile, std::int64_t> treeShape(Fixture fixture, const HarnessOptions& options) {
  switch (fixture) {
    case Fixture::largeTree:
      return {GeneratedTree::Profile::tiny, options.largeFiles};
    case Fixture::home:
      return {GeneratedTree::Profile::home, options.files};
    case Fixture::equalTiny5k:
      return {GeneratedTree::Profile::equalTiny, 5'000};
    case Fixture::equalTiny50k:
      return {GeneratedTree::Profile::equalTiny, 50'000};
    case Fixture::endsDiffer250:
      return {GeneratedTree::Profile::endsDiffer, 250};
    case Fixture::sameSize1000:
      return {GeneratedTree::Profile::sameSize, 1'000};
    case Fixture::equalPairs10k:
      // Two files make a pair, so this is 10,000 pairs; fixtureName divides by 2000 to show "10k".
      return {GeneratedTree::Profile::equalPairs, 20'000};
    case Fixture::sparsePairs100:
      return {GeneratedTree::Profile::sparsePairs, 100};
    case Fixture::none:
    case Fixture::tree:
      break;
  }
  return {GeneratedTree::Profile::standard, options.files};
}

// The result starts with ", " so that it can follow a job's name directly; the summary under the
// table cuts those two characters off again.
std::string fixtureName(Fixture fixture, const GeneratedTree* tree) {
  if (fixture == Fixture::none || tree == nullptr) return "";
  switch (fixture) {
    case Fixture::equalTiny5k:
    case Fixture::equalTiny50k:
      return ", " + std::to_string(tree->files / 1000) + "k equal tiny";
    case Fixture::endsDiffer250:
      return ", " + std::to_string(tree->files) + "x8M ends differ";
    case Fixture::sameSize1000:
      return ", " + std::to_string(tree->files) + "x8M same size";
    case Fixture::equalPairs10k:
      return ", " + std::to_string(tree->files / 2000) + "k pairs 64K-1M";
    case Fixture::sparsePairs100:
      return ", " + std::to_string(tree->files) + "x256M sparse pairs";
    default:
      break;
  }
  const std::int64_t files = tree->files;
  // Whole millions are shortened: 2,000,000 gives "2M files", while 2,500,000 gives "2500k files"
  // and 200,000 gives "200k files".
  return files >= 1'000'000 && files % 1'000'000 == 0 ? ", " + std::to_string(files / 1'000'000) + "M files"
                                                      : ", " + std::to_string(files / 1000) + "k files";
}

// Whether --only asks for the job: by its name, or by its name and the peer's program
// ("duplicates rdfind").
bool chosen(const HarnessOptions& options, const Job& job) {
  if (options.only.empty()) return true;
  // A plain "duplicates" selects its rows for all peers and tree shapes; "duplicates rdfind"
  // selects one row per shape.
  const std::string withPeer = job.name + " " + (job.peer.empty() ? "" : job.peer[0]);
  return std::any_of(options.only.begin(), options.only.end(),
                     [&](const std::string& only) { return only == job.name || only == withPeer; });
}

}  // namespace

// Returns 2 when the launcher cannot be started. A peer that is not installed or a failed extra
// run does not change the result.
int compare(const HarnessOptions& options) {
  // Timed runs of the disk scan never write their per-job times; a job's extra run asks for them.
  ::unsetenv("OSTREL_CLEAN_TIMING");
  // First, while this process is still small: the launcher is made from it.
  if (!startLauncher(options.launcher)) {
    std::fprintf(stderr, "ostrel-bench: cannot start %s\n", options.launcher.c_str());
    return 2;
  }
  // Read before the busy loops start, so the printed load does not include them. The zeros stand
  // if the call fails.
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf(
      "ostrel-bench: %u cores, load average %.1f at the start; this machine may be shared with other work,\n"
      "so each side ran %d times after one untimed run (warm caches) and the medians are shown.\n",
      std::thread::hardware_concurrency(), load[0], options.runs);
  // The busy loops end with this function, whichever way it returns.
  std::atomic<bool> loaded = options.load;
  std::vector<std::jthread> busy;
  if (options.load) {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      busy.emplace_back([&loaded] {
        // volatile makes every increment a real memory access, so the loop keeps its work.
        volatile std::uint64_t spins = 0;
        while (loaded.load(std::memory_order_relaxed)) spins = spins + 1;
      });
    }
    std::printf("A competing load runs beside every job: %zu busy loops, one per processor, at normal priority.\n",
                busy.size());
  }
  // The order of declaration matters. Destruction runs backwards: endLoad clears the flag, the
  // threads in busy then see it and can be joined, and loaded goes last. Declared before busy,
  // endLoad would act too late and the joins would wait forever.
  struct EndLoad {
    std::atomic<bool>& loaded;
    ~EndLoad() { loaded = false; }
  } endLoad{loaded};
  std::printf("\n");

  // Pointers from treeFor stay valid while further trees are added, because std::map does not move
  // its elements.
  std::map<Fixture, GeneratedTree> trees;
  const auto treeFor = [&](Fixture fixture) -> const GeneratedTree* {
    if (fixture == Fixture::none) return nullptr;
    if (!trees.contains(fixture)) {
      const auto [profile, files] = treeShape(fixture, options);
      trees[fixture] = GeneratedTree::ensure(options.dataFolder, files, profile);
    }
    return &trees[fixture];
  };

  // Trees first, so that making one never interrupts the table.
  for (const Job& job : jobs()) {
    // The same two conditions select rows in the main loop below; keep them in step, or a tree
    // would be made in the middle of the table.
    const bool wanted = chosen(options, job);
    if (wanted && (job.fixture != Fixture::largeTree || options.large)) treeFor(job.fixture);
  }
  std::printf("%-36s %-19s %-28s %-19s %-16s %-26s %s\n", "", "ours", "", "peer", "ours/peer", "", "");
  std::printf("%-36s %-9s %-9s %-28s %-9s %-9s %-7s %-8s %-26s %s\n", "job", "wall", "cpu", "peer", "wall", "cpu",
              "wall", "cpu", "peak memory ours / peer", "outputs");
  int result = 0;
  struct Extra {
    std::string heading;
    std::vector<std::string> argv;
  };
  std::vector<Extra> extras;
  for (const Job& job : jobs()) {
    if (!chosen(options, job)) continue;
    if (job.fixture == Fixture::largeTree && !options.large) continue;
    const GeneratedTree* tree = treeFor(job.fixture);
    const std::string folder = tree != nullptr ? tree->root : "";
    std::vector<std::string> ours = filled(job.ours, folder);
    // Jobs list only the arguments for our side, so the program itself goes in front.
    ours.insert(ours.begin(), options.self);
    const std::vector<std::string> peer = filled(job.peer, folder);
    const std::string label = job.name + fixtureName(job.fixture, tree);
    std::printf("%-36s ", label.c_str());
    // The row is printed in two parts; the flush shows which job is running during the wait.
    std::fflush(stdout);
    if (!onPath(peer[0])) {
      std::printf("%s is not installed (scripts/benchmark installs it)\n", peer[0].c_str());
      continue;
    }

    const Run oursFirst = runProcess(ours);
    const Run peerFirst = runProcess(peer);
    // Without a reference command, the peer's own first output is what ours is compared with.
    const Run reference =
        job.reference.empty() ? peerFirst : runReference(job.reference, folder, oursFirst.output);
    std::optional<std::string> disagreement;
    if (oursFirst.status != 0) {
      disagreement = "ours failed with status " + std::to_string(oursFirst.status);
    } else if (peerFirst.status != 0 || reference.status != 0) {
      disagreement =
          peer[0] + " failed with status " + std::to_string(std::max(peerFirst.status, reference.status));
    } else {
      disagreement = job.agree(oursFirst.output, reference.output);
    }

    std::vector<double> oursTimes, peerTimes, oursCpu, peerCpu;
    std::vector<long> oursPeaks, peerPeaks;
    for (int run = 0; run < options.runs; ++run) {
      // Alternate which side goes first, so neither always meets the other's leftovers.
      for (int side = 0; side < 2; ++side) {
        // Gives the order ours, peer, then peer, ours, and so on: in run 0 side 0 is ours, in run
        // 1 side 0 is the peer.
        const bool mine = (side == 0) == (run % 2 == 0);
        const Run timed = runProcess(mine ? ours : peer);
        (mine ? oursTimes : peerTimes).push_back(timed.seconds);
        (mine ? oursCpu : peerCpu).push_back(timed.cpuSeconds);
        (mine ? oursPeaks : peerPeaks).push_back(timed.peakKB);
      }
    }
    const double oursTime = median(oursTimes);
    const double peerTime = median(peerTimes);
    const double oursProcessor = median(oursCpu);
    const double peerProcessor = median(peerCpu);
    const long oursPeak = median(oursPeaks);
    const long peerPeak = median(peerPeaks);
    // The dash stays when the outputs disagree or the peer's median is 0. Otherwise, below 1 means
    // ours took less: 0.5 s against 2 s gives "0.25".
    char ratio[16] = "-";
    char cpuRatio[16] = "-";
    if (!disagreement && peerTime > 0) std::snprintf(ratio, sizeof ratio, "%.2f", oursTime / peerTime);
    if (!disagreement && peerProcessor > 0)
      std::snprintf(cpuRatio, sizeof cpuRatio, "%.2f", oursProcessor / peerProcessor);
    char peaks[64];
    // This ratio does not depend on agreement, and shows 0.00 when the peer's peak is 0.
    std::snprintf(peaks, sizeof peaks, "%s / %s (%.2f)", memory(oursPeak).c_str(), memory(peerPeak).c_str(),
                  peerPeak > 0 ? static_cast<double>(oursPeak) / static_cast<double>(peerPeak) : 0.0);
    std::printf("%-9s %-9s %-28s %-9s %-9s %-7s %-8s %-26s %s\n", seconds(oursTime).c_str(),
                seconds(oursProcessor).c_str(), command(peer).c_str(), seconds(peerTime).c_str(),
                seconds(peerProcessor).c_str(), ratio, cpuRatio, peaks,
                disagreement ? disagreement->c_str() : "agree");
    if (disagreement) result = 1;
    if (!job.extra.empty()) {
      std::vector<std::string> extra = filled(job.extra, folder);
      // Built before our program is inserted at the front, so the heading reads "ostrel-bench scan
      // --timing" without repeating the program's path.
      const std::string heading = label + ", one more untimed run (ostrel-bench " + command(extra) + "):";
      extra.insert(extra.begin(), options.self);
      extras.push_back({heading, std::move(extra)});
    }
  }
  for (const auto& [fixture, tree] : trees) {
    if (fixture == Fixture::home) {
      std::printf(
          "\nhome: %lld files in projects' dependencies, package caches, app caches and logs below %s",
          static_cast<long long>(tree.files), tree.root.c_str());
      continue;
    }
    if (fixture != Fixture::tree && fixture != Fixture::largeTree) {
      std::printf("\n%s: %lld files (%lld copies) below %s", fixtureName(fixture, &tree).substr(2).c_str(),
                  static_cast<long long>(tree.files), static_cast<long long>(tree.copies), tree.root.c_str());
      continue;
    }
    std::printf("\n%s: %lld files (%lld copies, %lld second names, %lld of 64 KiB or more) below %s",
                fixture == Fixture::tree ? "tree" : "large tree", static_cast<long long>(tree.files),
                static_cast<long long>(tree.copies), static_cast<long long>(tree.hardLinks),
                static_cast<long long>(tree.large), tree.root.c_str());
  }
  std::printf("\n");
  for (const Extra& extra : extras) {
    std::printf("\n%s\n", extra.heading.c_str());
    // Flushed so that the heading comes out before the extra run's text, which goes to standard
    // error.
    std::fflush(stdout);
    if (!runShowingErrors(extra.argv)) std::printf("it failed\n");
  }
  return result;
}

}  // namespace ostrel::bench
