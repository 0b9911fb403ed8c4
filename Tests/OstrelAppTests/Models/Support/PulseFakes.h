#pragma once

#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "Support/MonitorFakes.h"

#include <functional>
#include <memory>
#include <vector>

namespace ostrel::testing {

// A serial queue run by the fake loop: its work and timers wait until the test runs the loop,
// on the loop's one clock.
class FakeQueue : public SerialQueue {
 public:
  explicit FakeQueue(FakeLoop& loop) : loop_(loop) {}
  void async(std::function<void()> work) override { loop_.onSampler(std::move(work)); }
  void after(double seconds, std::function<void()> work) override {
    FakeLoop& loop = loop_;
    loop_.afterOnMain(seconds, [&loop, work = std::move(work)] { loop.onSampler(work); });
  }
  std::unique_ptr<MonitorLoop::Timer> repeat(double first, double period, double leeway,
                                             std::function<void()> tick) override {
    auto handle = std::make_unique<Handle>();
    auto state = handle->state;
    FakeLoop& loop = loop_;
    loop_.afterOnMain(first, [&loop, state, period, leeway, tick = std::move(tick)] {
      if (state->cancelled) return;
      state->timer = loop.repeatOnSampler(period, leeway, tick);
    });
    return handle;
  }

  static QueueFactory factory(FakeLoop& loop, std::vector<std::string>* labels = nullptr) {
    return [&loop, labels](const std::string& label) {
      if (labels) labels->push_back(label);
      return std::make_unique<FakeQueue>(loop);
    };
  }

 private:
  struct State {
    bool cancelled = false;
    std::unique_ptr<MonitorLoop::Timer> timer;
  };
  struct Handle : MonitorLoop::Timer {
    std::shared_ptr<State> state = std::make_shared<State>();
    ~Handle() override {
      state->cancelled = true;
      state->timer.reset();
    }
  };
  FakeLoop& loop_;
};

// Readings the test writes; counts how many were taken.
class ScriptedPulse {
 public:
  MachinePulse next;
  int readings = 0;
  // When set, each reading is dated by it.
  std::function<Date()> clock;
  PulseSourceFactory factory() {
    return [this] {
      struct Source : PulseSource {
        explicit Source(ScriptedPulse& script) : script(script) {}
        MachinePulse sample() override {
          ++script.readings;
          if (script.clock) script.next.sampled = script.clock();
          return script.next;
        }
        ScriptedPulse& script;
      };
      return std::make_unique<Source>(*this);
    };
  }
};

// The running applications the test lists; what was asked of them is recorded.
class FakeWorkspace : public Workspace {
 public:
  std::vector<Application> applications;
  std::vector<Application> terminated;
  bool terminateAnswer = true;
  std::vector<std::filesystem::path> opened;
  std::vector<std::vector<std::string>> openedArguments;
  std::vector<std::function<void(bool)>> pendingOpens;  // completions the test calls

  int listings = 0;  // calls of runningApplications()

  std::vector<Application> runningApplications() override {
    ++listings;
    return applications;
  }
  bool terminate(const Application& application) override {
    terminated.push_back(application);
    return terminateAnswer;
  }
  void openApplication(const std::filesystem::path& bundle, const std::vector<std::string>& arguments,
                       std::function<void(bool)> completion) override {
    opened.push_back(bundle);
    openedArguments.push_back(arguments);
    pendingOpens.push_back(std::move(completion));
  }
};

}  // namespace ostrel::testing
