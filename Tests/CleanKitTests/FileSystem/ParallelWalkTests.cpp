#include "CleanKit/FileSystem/ParallelWalk.h"

#include "../PrivateMount.h"
#include "../TempTree.h"
#include "../WideTree.h"
#include "CleanKit/FileSystem/FS.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace ostrel {
namespace {

using testing::TempTree;

// Records what the walk tells, checking the promises it makes about the order of closing.
class Recorder : public ParallelWalk::Visitor {
 public:
  struct Seen : ParallelWalk::Data {
    std::string path;
    int entered = 0;
    std::atomic<int> closedBelow{0};
    std::vector<std::string> subfolders;  // by their order of entering
  };

  bool begin(ParallelWalk::Folder& folder, int, unsigned worker) override {
    auto seen = std::make_unique<Seen>();
    seen->path = folder.path();
    std::unique_lock guard(lock_);
    workers_.insert(worker);
    helperSeen_.notify_all();
    // The calling thread holds on in its first subfolder until a helper has taken a folder, so
    // that the walk shows helpers joining however fast the caller alone would have been. The
    // bound only keeps a broken walk from hanging the test run.
    if (awaitHelper && worker == 0 && folder.parent() != nullptr && workers_.size() == 1)
      helperSeen_.wait_for(guard, std::chrono::seconds(60), [&] { return workers_.size() > 1; });
    if (const ParallelWalk::Folder* parent = folder.parent()) {
      const auto& above = static_cast<const Seen&>(*parent->data);
      if (above.subfolders.at(folder.ordinal()) != folder.name())
        faults_.push_back("ordinal of " + seen->path);
    }
    folder.data = std::move(seen);
    return true;
  }

  ParallelWalk::Step entry(ParallelWalk::Folder& folder, int, const ParallelWalk::Entry& entry,
                           unsigned) override {
    auto& seen = static_cast<Seen&>(*folder.data);
    if (entry.status != nullptr && S_ISDIR(entry.status->st_mode)) {
      ++seen.entered;
      seen.subfolders.push_back(entry.name);
      return ParallelWalk::Step::enter;
    }
    return ParallelWalk::Step::next;
  }

  void closed(ParallelWalk::Folder& folder) override {
    auto& seen = static_cast<Seen&>(*folder.data);
    std::lock_guard guard(lock_);
    if (seen.closedBelow != seen.entered) faults_.push_back(seen.path + " closed before its subfolders");
    if (!closed_.insert(seen.path).second) faults_.push_back(seen.path + " closed twice");
    if (folder.parent() != nullptr) ++static_cast<Seen&>(*folder.parent()->data).closedBelow;
  }

  bool awaitHelper = false;
  std::mutex lock_;
  std::condition_variable helperSeen_;
  std::set<unsigned> workers_;
  std::set<std::string> closed_;
  std::vector<std::string> faults_;
};

std::set<std::string> foldersBelow(const std::string& root) {
  std::set<std::string> folders{root};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) folders.insert(entry.path().string());
  }
  return folders;
}

TEST(ParallelWalk, EveryFolderClosesOnceAfterItsSubfolders) {
  TempTree tree;
  const std::string root = testing::layWideTree(tree, 120, 3);
  Recorder recorder;
  recorder.awaitHelper = true;
  ParallelWalk::Options options;
  options.threads = 6;
  EXPECT_TRUE(ParallelWalk::run(root, recorder, options));
  EXPECT_EQ(recorder.closed_, foldersBelow(root)) << "every real folder, no link followed";
  EXPECT_TRUE(recorder.faults_.empty()) << recorder.faults_.front();
  EXPECT_GT(recorder.workers_.size(), 1u) << "helpers joined a walk of 120 folders";
}

// The walk's helper threads now running in this process, told by their name: threads a runtime
// or a sanitizer starts on its own are not the walk's.
std::size_t walkHelpers() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == ParallelWalk::helperName) ++count;
  }
  return count;
}

// A helper joins for a folder that waits with no worker to take it: in a chain of folders only
// one ever waits, so one helper is enough, however many the walk may have. (A helper stays until
// the walk ends, so the helpers seen in the last folder are all it started.)
TEST(ParallelWalk, StartsAHelperOnlyForAFolderNoWorkerWillTake) {
  TempTree tree;
  tree.folder("chain/a/b/c/d/e/f/g/h/i/j/k");
  struct Threads : Recorder {
    std::size_t most = 0;
    bool begin(ParallelWalk::Folder& folder, int fd, unsigned worker) override {
      if (folder.name() == "k") most = walkHelpers();
      return Recorder::begin(folder, fd, worker);
    }
  } threads;
  ParallelWalk::Options options;
  options.threads = 8;
  EXPECT_TRUE(ParallelWalk::run(tree.path("chain"), threads, options));
  EXPECT_EQ(threads.closed_.size(), 12u);
  EXPECT_LE(threads.most, 1u) << "helpers started for folders that were never there";
}

TEST(ParallelWalk, MeasuresTheSameBytesAsDu) {
  TempTree tree;
  const std::string root = testing::layWideTree(tree, 200, 9);
  const auto du = testing::du(root);
  ASSERT_TRUE(du);
  const DiskFootprint footprint = FS::footprint(root, nullptr);
  EXPECT_EQ(footprint.allocated, *du) << "hard links once, folders' own blocks included";
  std::set<ino_t> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) files.insert(status.st_ino);
  }
  EXPECT_EQ(footprint.files, static_cast<std::int64_t>(files.size()));
}

// A wide and deep tree keeps many folders waiting with their parents open; with few descriptors to
// spare the walk opens the rest by path and still measures everything.
TEST(ParallelWalk, FewDescriptorsStillReachTheWholeTree) {
  TempTree tree;
  const std::string root = testing::layWideTree(tree, 300, 2);
  const auto du = testing::du(root);
  ASSERT_TRUE(du);
  const std::string result = [&] {
    int ends[2];
    if (::pipe(ends) != 0) return std::string("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit few{40, 40};
      ::setrlimit(RLIMIT_NOFILE, &few);
      const std::string text = std::to_string(FS::footprint(root, nullptr).allocated);
      _exit(::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(ends[1]);
    char buffer[64] = {};
    const ssize_t count = ::read(ends[0], buffer, sizeof buffer - 1);
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string("nothing");
  }();
  EXPECT_EQ(result, std::to_string(*du));
}

// A folder is let go of on whichever worker drops it last, which may be a worker that closed one of
// its subfolders a moment before another worker closed the folder itself (its last subfolder)
// and its parent. Thousands of folders of one subfolder holding two empty ones, walked by many
// workers again and again, make every order of those releases happen; nothing of a folder may be
// read by one worker after another took it apart (ThreadSanitizer checks that in its build).
TEST(ParallelWalk, FoldersLetGoOnSeveralWorkersAtOnceAreTakenApartAfterTheirLastUse) {
  TempTree tree;
  const std::string root = tree.folder("pairs");
  constexpr int chains = 1500;
  for (int chain = 0; chain < chains; ++chain) {
    const std::string below = "pairs/x" + std::to_string(chain) + "/y/";
    tree.folder(below + "z1");
    tree.folder(below + "z2");
  }
  struct Counting : ParallelWalk::Visitor {
    std::atomic<int> closedFolders{0};
    ParallelWalk::Step entry(ParallelWalk::Folder&, int, const ParallelWalk::Entry& entry, unsigned) override {
      return entry.status != nullptr && S_ISDIR(entry.status->st_mode) ? ParallelWalk::Step::enter
                                                                       : ParallelWalk::Step::next;
    }
    void closed(ParallelWalk::Folder&) override { ++closedFolders; }
  };
  for (int round = 0; round < 8; ++round) {
    Counting counting;
    ParallelWalk::Options options;
    options.threads = 16;
    EXPECT_TRUE(ParallelWalk::run(root, counting, options));
    EXPECT_EQ(counting.closedFolders, 1 + chains * 4);
  }
}

TEST(ParallelWalk, AStopDropsWhatWaitsAndTheRootNeverCloses) {
  TempTree tree;
  const std::string root = testing::layWideTree(tree, 60, 1);
  struct Stopping : Recorder {
    std::atomic<int> asked{0};
    bool stopped() override { return ++asked > 8; }
  } stopping;
  EXPECT_FALSE(ParallelWalk::run(root, stopping, {}));
  EXPECT_FALSE(stopping.closed_.contains(root));
  EXPECT_LT(stopping.closed_.size(), foldersBelow(root).size());
  EXPECT_TRUE(stopping.faults_.empty());
}

TEST(ParallelWalk, AVolumeMountedInsideIsLeftOutOnlyWhenAsked) {
  TempTree tree;
  const std::string root = tree.folder("r");
  tree.file("r/own", "x");
  const std::string point = tree.folder("r/mounted");
  const int status = testing::inPrivateMount("tmpfs", point, [&] {
    std::filesystem::create_directories(point + "/inside");
    struct stat status {};
    ::lstat(root.c_str(), &status);
    Recorder staying;
    ParallelWalk::Options options;
    options.device = status.st_dev;
    ParallelWalk::run(root, staying, options);
    Recorder crossing;
    ParallelWalk::run(root, crossing, {});
    const bool stayed = staying.closed_ == std::set<std::string>{root};
    const bool crossed = crossing.closed_.contains(point + "/inside");
    return !stayed ? 1 : !crossed ? 2 : 0;
  });
  if (status == testing::mountNotAllowed) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0) << "1: the walk entered the other volume, 2: without a device it did not";
}

}  // namespace
}  // namespace ostrel
