#include "OstrelApp/Models/Pulse/SystemPulse.h"

#include "OstrelL10n/L10n.h"

#include <algorithm>

namespace ostrel {
namespace {

std::string changedOrExited(const std::string& name) {
  return tr("%1$@ changed or exited since the reading. Check again before stopping it.", name);
}

std::string notComparable() {
  return tr("The follow-up readings cannot be compared. Check again.");
}

std::string couldNotReopen(const std::string& name, bool tabsSaved, const std::filesystem::path& home) {
  std::string problem = tr("Could not reopen %1$@. Open it manually.", name);
  if (tabsSaved)
    problem.append(" ").append(tr("Saved tabs are in %1$@.", BrowserSession::backupURL(home).string()));
  return problem;
}

}  // namespace

// ---- Quit -------------------------------------------------------------------------------------

void SystemPulse::quit(const MachinePulse::Hog& hog) {
  quitProblem_.reset();
  if (!hog.quittable || quitting_.contains(hog.id)) {
    notify();
    return;
  }
  const std::optional<MachinePulse> before = current_;
  const std::optional<MachinePulse::Hog> target = beforeTarget(hog);

  std::vector<ProcessIdentity> watched;
  if (hog.app) {
    const auto application = sameApplication(hog);
    if (!application) {
      quitProblem_ = changedOrExited(hog.name);
      notify();
      return;
    }
    if (!parts_.workspace.terminate(*application))
      quitProblem_ = tr("%1$@ did not accept the quit request. Check its dialogs.", hog.name);
    watched = {*hog.applicationIdentity};
  } else {
    watched = hog.processIdentities.value_or(std::vector<ProcessIdentity>{});
    // A process the reading could not identify is never signalled: the others are, and the
    // message says that not all of them were.
    bool problem = watched.size() != hog.pids.size();
    for (const auto& recorded : watched) {
      if (std::find(hog.pids.begin(), hog.pids.end(), recorded.pid) == hog.pids.end()) {
        problem = true;
      } else if (!identityHolds(recorded, recorded.pid)) {
        problem = true;
      } else if (parts_.processes.signal(recorded.pid, SIGTERM) != 0) {
        problem = true;
      }
    }
    if (problem) quitProblem_ = changedOrExited(hog.name);
  }

  if (before && target) {
    review(*target, *before, PulseActionReview::Action::quit);
  } else {
    actionFeedback_ = notComparable();
  }
  quitting_.insert(hog.id);
  notify();

  std::weak_ptr<int> alive = life_;
  queue_->after(1.0, [this, alive] {
    if (alive.lock()) readOnQueue();
  });
  queue_->after(5.0, [this, alive, id = hog.id, name = hog.name, watched] {
    if (!alive.lock()) return;
    const bool stillRunning =
        std::any_of(watched.begin(), watched.end(),
                    [&](const ProcessIdentity& identity) { return identityHolds(identity, identity.pid); });
    parts_.main.onMain([this, alive, id, name, stillRunning] {
      if (!alive.lock()) return;
      quitting_.erase(id);
      if (stillRunning)
        quitProblem_ = tr("%1$@ is still running. Check any save dialogs before trying again.", name);
      notify();
    });
    readOnQueue();
  });
}

// ---- Follow-up review -------------------------------------------------------------------------

void SystemPulse::review(const MachinePulse::Hog& target, const MachinePulse& before,
                         PulseActionReview::Action action) {
  const std::uint64_t id = ++reviewID_;
  actionFeedback_ = tr("Checking the effect of the action…");
  notify();
  std::weak_ptr<int> alive = life_;
  queue_->after(5.0, [this, alive, id, target, before, action] {
    if (!alive.lock()) return;
    const MachinePulse after = source_->sample();
    // Every program of the user by memory, without CPU: the target is looked up by its id.
    const auto inventory =
        MachinePulse::group(parts_.processes.userTable().entries, true, parts_.processes.me, std::nullopt);
    const PulseActionReview review(action, target, before, after,
                                   PulseActionReview::findTarget(target, inventory), !inventory.empty());
    parts_.main.onMain([this, alive, id, text = MachinePulse::sentences(review.summary(), review.detail())] {
      if (!alive.lock() || reviewID_ != id) return;  // a newer action has started
      actionFeedback_ = text;
      notify();
    });
    readOnQueue();
  });
}

// ---- Restart ----------------------------------------------------------------------------------

struct SystemPulse::RestartJob {
  MachinePulse::Hog hog;
  Workspace::Application application;
  ProcessIdentity applicationIdentity;
  std::vector<std::string> arguments;  // the main process's, after its program: started again with them
  // The program's processes as the reading that showed it identified them: the wait for them to
  // end follows these identities, not bare pids that another process may take over meanwhile.
  std::vector<ProcessIdentity> processes;
  BrowserSession::Windows windows = BrowserSession::Windows::unknown;
  std::optional<MachinePulse> before;
  std::optional<MachinePulse::Hog> beforeTarget;
  std::optional<BrowserSession::Saved> saved;
  bool answered = false;                  // the relaunch completed, or the wait for it gave up
  std::optional<std::uint64_t> gaveUpAt;  // the review id when the wait gave up
};

void SystemPulse::restart(const MachinePulse::Hog& hog) {
  if (!hog.quittable || restarting_ || quitting_.contains(hog.id) || !hog.app) return;
  const auto application = sameApplication(hog);
  // An application that is no longer running is told like one that changed, as a quit tells it.
  if (!application) {
    restartProblem_ = changedOrExited(hog.name);
    notify();
    return;
  }
  auto job = std::make_shared<RestartJob>();
  job->hog = hog;
  job->application = *application;
  job->applicationIdentity = *hog.applicationIdentity;
  job->arguments = hog.applicationArguments.value_or(std::vector<std::string>{});
  // As the reading identified them: whatever holds one of their pids by now is not waited for.
  job->processes = hog.processIdentities.value_or(std::vector<ProcessIdentity>{});
  if (std::find(job->processes.begin(), job->processes.end(), job->applicationIdentity) == job->processes.end())
    job->processes.push_back(job->applicationIdentity);
  job->before = current_;
  job->beforeTarget = beforeTarget(hog);

  restarting_ = hog.name;
  restartProblem_.reset();
  actionFeedback_.reset();
  ++reviewID_;  // a review still pending from an earlier action no longer publishes
  notify();

  job->windows = parts_.browser.windows(hog.name, parts_.home);
  std::weak_ptr<int> alive = life_;
  worker_->async([this, alive, job] {
    if (alive.lock()) restartStep(job);
  });
}

// On the worker: save the tabs when Ostrel must reopen them, then ask the application to quit.
void SystemPulse::restartStep(std::shared_ptr<RestartJob> job) {
  std::weak_ptr<int> alive = life_;
  if (job->windows == BrowserSession::Windows::ostrelReopensTabs) {
    job->saved = parts_.browser.save(job->hog.name, parts_.home);
    if (!job->saved) {
      parts_.main.onMain([this, alive, name = job->hog.name] {
        if (!alive.lock()) return;
        restarting_.reset();
        restartProblem_ =
            tr("Ostrel could not list %1$@'s tabs, so it did not restart it (they would be lost). Allow "
               "Ostrel in "
               "System Settings → Privacy & Security → Automation.",
               name);
        notify();
      });
      return;
    }
  }
  parts_.main.onMain([this, alive, job] {
    if (!alive.lock()) return;
    // The quit request is a signal here: the application must still be the process the reading
    // identified. One that changed meanwhile is neither asked to quit nor opened again.
    if (!identityHolds(job->applicationIdentity, job->application.processIdentifier)) {
      restartProblem_ = changedOrExited(job->hog.name);
      finishRestart(job);
      return;
    }
    parts_.workspace.terminate(job->application);
    const auto deadline = parts_.main.now() + std::chrono::duration_cast<MonitorLoop::TimePoint::duration>(
                                                  std::chrono::duration<double>(parts_.exitWait));
    worker_->async([this, alive, job, deadline] {
      if (alive.lock()) awaitExit(job, deadline);
    });
  });
}

void SystemPulse::awaitExit(std::shared_ptr<RestartJob> job, MonitorLoop::TimePoint deadline) {
  const bool running =
      std::any_of(job->processes.begin(), job->processes.end(), [&](const ProcessIdentity& identity) {
        const auto now = parts_.processes.identity(identity.pid);
        return now && *now == identity;
      });
  std::weak_ptr<int> alive = life_;
  if (!running) {
    relaunch(job);
    return;
  }
  if (parts_.main.now() >= deadline) {
    parts_.main.onMain([this, alive, name = job->hog.name] {
      if (!alive.lock()) return;
      restartProblem_ = tr("%1$@ is still running. Finish any save dialogs, then try again.", name);
      notify();
    });
    finishRestart(job);
    return;
  }
  worker_->after(parts_.exitPoll, [this, alive, job, deadline] {
    if (alive.lock()) awaitExit(job, deadline);
  });
}

void SystemPulse::relaunch(std::shared_ptr<RestartJob> job) {
  std::weak_ptr<int> alive = life_;
  std::weak_ptr<SerialQueue> worker = worker_;
  parts_.workspace.openApplication(job->application.bundle, job->arguments, [this, alive, worker, job](bool opened) {
    // The completion comes on a thread of its own: back to the worker, while the model lives.
    if (const auto queue = worker.lock()) {
      queue->async([this, alive, job, opened] {
        if (alive.lock()) relaunched(job, opened);
      });
    }
  });
  worker_->after(parts_.relaunchWait, [this, alive, job] {
    if (!alive.lock() || job->answered) return;
    job->answered = true;
    parts_.main.onMain(
        [this, alive, job, problem = couldNotReopen(job->hog.name, job->saved.has_value(), parts_.home)] {
          if (!alive.lock()) return;
          restartProblem_ = problem;
          job->gaveUpAt = reviewID_;
          notify();
        });
    finishRestart(job);
  });
}

void SystemPulse::relaunched(std::shared_ptr<RestartJob> job, bool opened) {
  std::weak_ptr<int> alive = life_;
  if (job->answered) {
    // The application opened after the wait had given up and said so. Unless another action has
    // started since, take the message back and carry on as if it had opened in time.
    if (!opened) return;
    parts_.main.onMain([this, alive, job] {
      if (!alive.lock() || !job->gaveUpAt || *job->gaveUpAt != reviewID_ || restarting_) return;
      restartProblem_.reset();
      notify();
      if (job->before && job->beforeTarget)
        review(*job->beforeTarget, *job->before, PulseActionReview::Action::restart);
      if (job->saved) {
        worker_->async([this, alive, job] {
          if (alive.lock()) reopenTabs(job);
        });
      }
    });
    return;
  }
  job->answered = true;
  if (!opened) {
    parts_.main.onMain(
        [this, alive, problem = couldNotReopen(job->hog.name, job->saved.has_value(), parts_.home)] {
          if (!alive.lock()) return;
          restartProblem_ = problem;
          notify();
        });
    finishRestart(job);
    return;
  }
  parts_.main.onMain([this, alive, job] {
    if (!alive.lock()) return;
    if (job->before && job->beforeTarget) {
      review(*job->beforeTarget, *job->before, PulseActionReview::Action::restart);
    } else {
      actionFeedback_ = notComparable();
      notify();
    }
  });
  if (job->saved) reopenTabs(job);
  finishRestart(job);
}

// On the worker: blocks until the browser answers and its windows are made again.
void SystemPulse::reopenTabs(std::shared_ptr<RestartJob> job) {
  if (parts_.browser.reopen(*job->saved)) return;
  std::weak_ptr<int> alive = life_;
  parts_.main.onMain([this, alive, name = job->hog.name] {
    if (!alive.lock()) return;
    restartProblem_ = tr("%1$@ restarted, but its tabs could not be reopened. They are listed in %2$@.", name,
                         BrowserSession::backupURL(parts_.home).string());
    notify();
  });
}

void SystemPulse::finishRestart(std::shared_ptr<RestartJob>) {
  std::weak_ptr<int> alive = life_;
  parts_.main.onMain([this, alive] {
    if (!alive.lock()) return;
    restarting_.reset();
    notify();
  });
  queue_->after(3.0, [this, alive] {
    if (alive.lock()) readOnQueue();
  });
}

}  // namespace ostrel
