#include "OstrelApp/Models/Space/SpaceLensModel.h"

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

// Each action of the Space Lens page, taken on the window's thread with a place the page's work
// reads a link into a share that no longer answers: the action hands its work to a worker and
// returns, the window's thread then answers what is posted to it while that work waits, and the
// share never hears from the window's thread. Should the window's thread ask the share after all,
// the share is let go at once, so the test fails instead of hanging.
TEST(WindowThread, AnswersWhileEachSpaceLensActionWaitsOnAShareThatDoesNotAnswer) {
  testing::TemporaryFolder world;
  const std::filesystem::path home = world.path() / "home";
  const std::filesystem::path share = world.path() / "share";
  struct Row {
    const char* action;
    std::vector<std::string> links;  // below the home, each a link into the share
    std::function<void(SpaceLensModel&)> take;
    std::function<bool(const SpaceLensModel&)> ended;
  };
  const std::string music = "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  const Row rows[] = {
      {"Find duplicates, ~/Music a link into the share", {"Music"},
       [](SpaceLensModel& lens) { lens.findDuplicates(); },
       [](const SpaceLensModel& lens) { return !lens.findingDuplicates(); }},
      {"Find duplicates, ~/.config a link into the share", {".config"},
       [](SpaceLensModel& lens) { lens.findDuplicates(); },
       [](const SpaceLensModel& lens) { return !lens.findingDuplicates(); }},
      {"a pick in a folder that is a link into the share", {"nas"},
       [&](SpaceLensModel& lens) { lens.toggle((home / "nas/film.mkv").string(), 5); },
       [&](const SpaceLensModel& lens) { return lens.refusal((home / "nas/film.mkv").string()).checked; }},
      {"a walk of the home", {"Music", "nas"}, [](SpaceLensModel& lens) { lens.scan(); },
       [](const SpaceLensModel& lens) { return !lens.scanning(); }},
  };
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    std::string failures;
    const pid_t window = ::gettid();
    for (const Row& row : rows) {
      std::filesystem::remove_all(home);
      std::filesystem::create_directories(home / ".local");
      std::filesystem::create_directories(share);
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
        SpaceLensModel::Parts parts{loop, ThreadQueue::factory(), home.string()};
        parts.cacheURL = world.path() / "space-lens.json";
        SpaceLensModel lens(std::move(parts));
        row.take(lens);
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
        if (!loop.runUntil([&] { return row.ended(lens); }, std::chrono::seconds(60)))
          failures += std::string(row.action) + ": the work did not end once the share answered; ";
      }
    }
    return failures;
  });
  testing::expectOutcome(outcome);
}

}  // namespace
}  // namespace ostrel
