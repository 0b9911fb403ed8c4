#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "OstrelApp/Models/Space/SpaceOverviewModel.h"

#include "Platform/SystemPaths.h"
#include "Support/MonitorFakes.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

// A serial queue served by a thread of its own, as the application's queues are: what it runs
// may wait on a share for as long as the share does not answer, apart from the window's thread.
class ThreadQueue : public SerialQueue {
 public:
  ThreadQueue() : thread_([this] { serve(); }) {}
  ~ThreadQueue() override {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void async(std::function<void()> work) override {
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(work));
    }
    changed_.notify_all();
  }
  void after(double, std::function<void()> work) override { async(std::move(work)); }
  std::unique_ptr<MonitorLoop::Timer> repeat(double, double, double, std::function<void()>) override {
    return nullptr;
  }
  static QueueFactory factory() {
    return [](const std::string&) { return std::make_unique<ThreadQueue>(); };
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// The window's thread: work the queues hand back is taken from any thread and run here.
class WindowLoop : public testing::FakeLoop {
 public:
  void onMain(std::function<void()> work) override {
    {
      std::lock_guard guard(lock_);
      posted_.push_back(std::move(work));
    }
    changed_.notify_all();
  }
  // Runs what is handed to this thread until `done`; false when nothing came for `bound`.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
    while (!done()) {
      std::deque<std::function<void()>> now;
      {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, bound, [this] { return !posted_.empty(); })) return false;
        now.swap(posted_);
      }
      for (auto& work : now) work();
    }
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
};

// What of the share's requests came from the thread `tid` (the kernel names the asking thread).
std::string askedBy(const testing::StuckMount& stuck, pid_t tid) {
  std::string asked;
  for (const std::string& request : stuck.asked()) {
    if (request.ends_with(", pid " + std::to_string(tid) + ")")) asked += (asked.empty() ? "" : "; ") + request;
  }
  return asked;
}

// The models of the Space pages as the window's thread makes them. Space Lens keeps its cache
// in the test's folder unless the row has it in the home's cache folder.
struct SpaceModels {
  std::unique_ptr<SpaceLensModel> lens;
  std::unique_ptr<SpaceOverviewModel> overview;
};

// Each action of the Space pages, taken on the window's thread with a place the page's work reads
// behind a share that no longer answers (a link into it, or the home itself on it): the action
// hands its work to a worker and returns, the window's thread then answers what is posted to it
// while that work waits, and the share never hears from the window's thread. Should the window's
// thread ask the share after all, the share is let go at once, so the test fails instead of
// hanging.
TEST(WindowThread, AnswersWhileEachSpaceActionWaitsOnAShareThatDoesNotAnswer) {
  testing::TemporaryFolder world;
  const std::filesystem::path share = world.path() / "share";
  struct Row {
    const char* action;
    std::vector<std::string> links;  // below the home, each a link into the share
    bool homeOnShare;                // the home itself a link to the share
    std::function<void(SpaceModels&, WindowLoop&, const std::filesystem::path& home)> take;
    std::function<bool(const SpaceModels&)> ended;
  };
  const auto lensWith = [&](WindowLoop& loop, const std::filesystem::path& home, bool ownCache) {
    SpaceLensModel::Parts parts{loop, ThreadQueue::factory(), home.string()};
    if (!ownCache) parts.cacheURL = world.path() / "space-lens.json";
    return std::make_unique<SpaceLensModel>(std::move(parts));
  };
  const auto lensThen = [&](std::function<void(SpaceLensModel&, const std::filesystem::path&)> action) {
    return [&, action](SpaceModels& made, WindowLoop& loop, const std::filesystem::path& home) {
      made.lens = lensWith(loop, home, false);
      action(*made.lens, home);
    };
  };
  const auto makeLens = [&](SpaceModels& made, WindowLoop& loop, const std::filesystem::path& home) {
    made.lens = lensWith(loop, home, true);
  };
  const auto makeOverview = [](SpaceModels& made, WindowLoop& loop, const std::filesystem::path& home) {
    SpaceOverviewModel::Parts parts{loop, ThreadQueue::factory()};
    parts.home = home.string();
    parts.measure = [](const std::string&, const SpaceOverview::EntryCallback&,
                       const std::shared_ptr<ScanCancellation>&) { return SpaceOverview(); };
    made.overview = std::make_unique<SpaceOverviewModel>(std::move(parts));
  };
  const auto lensEnded = [](const SpaceModels& made) { return !made.lens->scanning(); };
  const auto overviewEnded = [](const SpaceModels& made) { return !made.overview->measuring(); };
  const std::string music = "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  const Row rows[] = {
      {"Find duplicates, ~/Music a link into the share", {"Music"}, false,
       lensThen([](SpaceLensModel& lens, const std::filesystem::path&) { lens.findDuplicates(); }),
       [](const SpaceModels& made) { return !made.lens->findingDuplicates(); }},
      {"Find duplicates, ~/.config a link into the share", {".config"}, false,
       lensThen([](SpaceLensModel& lens, const std::filesystem::path&) { lens.findDuplicates(); }),
       [](const SpaceModels& made) { return !made.lens->findingDuplicates(); }},
      {"a pick in a folder that is a link into the share", {"nas"}, false,
       lensThen([](SpaceLensModel& lens, const std::filesystem::path& home) {
         lens.toggle((home / "nas/film.mkv").string(), 5);
       }),
       [](const SpaceModels& made) {
         return made.lens->refusal(made.lens->root() + "/nas/film.mkv").checked;
       }},
      {"a walk of the home", {"Music", "nas"}, false,
       lensThen([](SpaceLensModel& lens, const std::filesystem::path&) { lens.scan(); }), lensEnded},
      {"Space Lens made, ~/.cache a link into the share", {".cache"}, false, makeLens, lensEnded},
      {"Space Lens made, the home on the share", {}, true, makeLens, lensEnded},
      {"the space overview made, ~/.cache a link into the share", {".cache"}, false, makeOverview, overviewEnded},
      {"the space overview made, the home on the share", {}, true, makeOverview, overviewEnded},
  };
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    std::string failures;
    const pid_t window = ::gettid();
    for (const Row& row : rows) {
      const std::filesystem::path home = world.path() / "home";
      std::filesystem::remove_all(home);
      std::filesystem::remove_all(share);
      std::filesystem::create_directories(share);
      if (row.homeOnShare) std::filesystem::create_directory_symlink(share, home);
      std::filesystem::create_directories(home / ".local");
      for (const std::string& link : row.links) std::filesystem::create_symlink(share / link, home / link);
      if (!std::filesystem::is_symlink(home / ".config")) {
        std::filesystem::create_directories(home / ".config");
        std::ofstream(home / ".config/user-dirs.dirs") << music;
      }
      const SystemPaths::Scope scope({.home = home});
      auto made = testing::StuckMount::mount(share.string());
      if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
      testing::StuckMount& stuck = *std::get<0>(made);
      stuck.answerInterrupts();
      // Lets the share go as soon as the window's thread asks it anything.
      std::atomic<bool> over = false;
      std::thread watch([&] {
        for (std::size_t seen = 0;;) {
          stuck.waitUntil([&](std::size_t asked) { return over.load() || asked > seen; });
          if (over) return;
          seen = stuck.asked().size();
          if (!askedBy(stuck, window).empty()) return stuck.release();
        }
      });
      WindowLoop loop;
      {
        SpaceModels models;
        row.take(models, loop, home);
        // The work is held by the share (or kept off it and ended); meanwhile what is posted to
        // the window's thread from elsewhere runs there.
        std::atomic<bool> answered = false;
        std::thread poster([&] { loop.onMain([&] { answered = true; }); });
        poster.join();
        if (!loop.runUntil([&] { return answered.load(); }, std::chrono::seconds(60)))
          failures += std::string(row.action) + ": the window's thread did not answer; ";
        const std::string fromWindow = askedBy(stuck, window);
        if (!fromWindow.empty())
          failures += std::string(row.action) + ": the window's thread asked " + fromWindow + "; ";
        // The share answers at last (with an error), so the work ends and the model can go.
        over = true;
        stuck.wake();
        watch.join();
        stuck.release();
        if (!loop.runUntil([&] { return row.ended(models); }, std::chrono::seconds(60)))
          failures += std::string(row.action) + ": the work did not end once the share answered; ";
      }
    }
    return failures;
  });
  testing::expectOutcome(outcome);
}

}  // namespace
}  // namespace ostrel
