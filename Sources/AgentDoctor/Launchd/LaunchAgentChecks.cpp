// The user's launch agents (~/Library/LaunchAgents/*.plist), whatever program they belong to.
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentDoctor/Launchd/Launchd.h"
#include "AgentDoctor/Processes/AgentPrograms.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrel {

// Turns the state word launchctl prints into translated text. A word outside these four passes
// through untranslated, so a state this list does not know still reaches the user.
std::string ConfigChecks::stateName(const std::string& state) {
  if (state == "running") return tr("running");
  if (state == "not running") return tr("not running");
  if (state == "spawn scheduled") return tr("waiting to restart");
  if (state == "waiting") return tr("waiting");
  return state;
}

// Chooses the unit by size: minutes below one hour, hours below 48 hours, then days. So 1800
// seconds gives 30 min, 90000 gives 25 h rather than one day, and 172800 is the first value told
// in days, as 2.
std::string ConfigChecks::ago(double seconds) {
  if (seconds < 3600) return tr("%1$@ min ago", Strings::truncated(seconds / 60));
  if (seconds < 172800) return tr("%1$@ h ago", Strings::truncated(seconds / 3600));
  return trCount(Strings::truncatedNumber(seconds / 86400), "%1$@ day ago", "%1$@ days ago");
}

// Takes each enabled plist in the folder through the same steps: read the job, ask launchctl for
// its live state, register an item, then judge missing programs, restart counts and logs in that
// order. A missing program ends the judging of that job, and a restart loop found by count
// silences the repeated-line finding for its logs. Nothing is changed here: repairs are only
// offered, as lists of steps.
void ConfigChecks::checkLaunchAgents() {
  using Launchd::LaunchJob;
  const AgentPrograms programs(env);
  // The job starts an agent's program: its program itself, the script an interpreter is given,
  // or a program of the script a shell runs.
  const auto runsAgent = [&](const LaunchJob& job) {
    if (!job.program) return false;
    std::optional<std::string> exe = env.expand(*job.program, {});
    // A program not given as a full path is looked up as a shell would; when nothing is found,
    // `exe` becomes none and the words alone are left to judge by.
    if (!exe->starts_with('/')) exe = env.resolve(*exe);
    std::vector<std::string> words = job.arguments;
    // A job with Program but no ProgramArguments still needs a first word, so the program stands
    // in for it.
    if (words.empty()) words = {*job.program};
    if (programs.runs(exe, words)) return true;
    return std::any_of(job.scriptPrograms.begin(), job.scriptPrograms.end(), [&](const std::string& program) {
      const std::string expanded = env.expand(program, {});
      // A "$" left after expansion means a variable whose value is not known here, so the path
      // cannot be matched to an agent.
      return expanded.find('$') == std::string::npos && programs.owns(expanded);
    });
  };
  const auto clearLog = [](const std::string& shown, const std::string& size) {
    return tr("Copies %1$@ (%2$@) to the backup folder, then empties it.", shown, size);
  };
  const std::string folder = env.home + "/Library/LaunchAgents";
  // A folder or a job's list on a share that is not answered is not read, nor judged.
  if (presence(folder, Area::launchd) == Presence::away) return;
  // A folder that cannot be listed counts as empty. Sorting the names keeps items and findings in
  // the same order from one run to the next.
  std::vector<std::string> names = env.files->names(folder).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    if (!name.ends_with(".plist")) continue;
    if (env.cancelled()) return;
    if (presence(folder + "/" + name, Area::launchd) == Presence::away) continue;
    const auto job = Launchd::job(folder + "/" + name);
    // Plists that do not parse, have no label or are disabled are left out before the count, so
    // they appear neither in the inventory nor as items.
    if (!job || job->disabled) continue;
    inventory.launchAgents += 1;
    const std::string plistShown = display(job->plist);
    // No output means the job is not loaded or launchctl failed; the two cannot be told apart
    // here. Whether there is output also sets the severity of a missing program further down.
    const auto output =
        env.run(env.launchctl, {"print", "gui/" + std::to_string(env.uid) + "/" + job->label});
    std::optional<Launchd::LaunchState> state;
    std::string detail = tr("not loaded or could not be read");
    if (output) {
      state = Launchd::state(*output);
      std::vector<std::string> parts;
      if (state->state) parts.push_back(stateName(*state->state));
      if (state->runs) parts.push_back(trCount(*state->runs, "%1$@ run", "%1$@ runs"));
      // launchctl writes "(never exited)" for a job that has not ended yet, which is neither an
      // exit to show nor a failure.
      if (state->lastExit && !state->lastExit->starts_with("(never"))
        parts.push_back(tr("last exit %1$@", *state->lastExit));
      detail = Strings::join(parts, " \u00B7 ");
    }
    // An unknown count becomes 0, which stays below the restart threshold, so a job without a
    // readable state is not called a loop by its count.
    const int64_t runs = state && state->runs ? *state->runs : 0;
    // The exit is compared as text: "0" is success, while something like "78: Function not
    // implemented" is a failure.
    const bool failed =
        state && state->lastExit && *state->lastExit != "0" && !state->lastExit->starts_with("(never");
    const bool running = state && state->state == "running";
    const std::string id =
        registerItem("launchd|" + job->label, Area::launchd, "system", job->label, detail, plistShown);
    // The job is stopped before its plist goes to the Trash. Both offers to remove the job share
    // these steps.
    const std::vector<Step> removeSteps = {Step::Bootout{job->label}, Step::Trash{job->plist}};
    // The digest goes along with the step, to tie the change to the exact bytes that were judged
    // here.
    const Step keepAliveStep = Step::KeepAliveOnFailure{job->plist, job->label, job->asRead};
    // Said where the change cannot keep the file's own text (a binary list, a layout the edit
    // does not follow).
    const std::string rewritten =
        job->rewrites ? " " + tr("The plist is written anew: its comments and layout are not kept.") : "";
    // A log is emptied only when it is proven the log of an agent's job: the job is one of the
    // agents' own (its label names an agent and it runs an agent's program), and the file is
    // named as a log or kept in a log folder. Anything else a job writes to is reported, never
    // emptied.
    const bool agentsJob = AgentPrograms::namesAgent(job->label) && runsAgent(*job);
    const auto finding = [&](Severity severity, const std::string& message,
                             const std::optional<std::string>& fix, const std::string& source) {
      add(Finding::make(severity, Area::launchd, "system", job->label, message, fix, source));
    };

    std::vector<std::string> candidates;
    if (job->program && job->program->starts_with('/')) candidates.push_back(*job->program);
    for (const auto& program : job->scriptPrograms) {
      const std::string expanded = env.expand(program, {});
      // Only paths whose place is certain are checked for existence. With the home /Users/me,
      // "$HOME/bin/x" becomes "/Users/me/bin/x" and is kept; "$TOOLS/x" keeps its "$" and is
      // dropped, and so is a bare "node", which depends on the search path of the job's shell.
      if (expanded.find('$') == std::string::npos && expanded.find('/') != std::string::npos)
        candidates.push_back(expanded);
    }
    // A program on a share that is not answered is not missing: it could not be asked.
    const auto missing = std::find_if(candidates.begin(), candidates.end(), [&](const std::string& path) {
      return presence(path, Area::launchd) == Presence::missing;
    });
    if (missing != candidates.end()) {
      const std::string shown = display(*missing);
      // A loaded job with a missing program is an error; one that launchctl did not report on is
      // only a warning.
      finding(output ? Severity::error : Severity::warning,
              job->keepAlive == LaunchJob::KeepAlive::none
                  ? tr("program %1$@ no longer exists (left behind by an upgrade or uninstall?)", shown)
                  : tr("program %1$@ no longer exists (left behind by an upgrade or uninstall?); launchd "
                       "retries it "
                       "forever",
                       shown),
              tr("remove the job, or reinstall the tool it belonged to"), plistShown);
      offer(id, ActionKind::fix, tr("Remove job"),
            tr("Stops %1$@ and moves its plist to the Trash; its program is already gone.", job->label),
            removeSteps, true, true);
      // The current item is cleared on each way out of a registered job: here, on a stop among the
      // logs, and at the end of the loop body. A new early exit must do the same.
      currentItem.reset();
      continue;
    }

    bool restartLoop = false;
    const std::string lastExit = state && state->lastExit ? *state->lastExit : "?";
    // A scheduled job collects runs by design, and one without KeepAlive is not respawned, so
    // neither is judged by its count. At 24 runs this branch is skipped, at 25 it is taken.
    if (!job->scheduled && job->keepAlive != LaunchJob::KeepAlive::none && runs >= 25) {
      restartLoop = true;
      const bool always = job->keepAlive == LaunchJob::KeepAlive::always;
      // A job that is up now and has no failed exit gets a warning; one that is down or last
      // exited with a failure gets an error.
      finding(running && !failed ? Severity::warning : Severity::error,
              trCount(runs,
                      "restarted %1$@ time since it was loaded \u2014 it keeps exiting and launchd keeps "
                      "respawning it. Last exit: %2$@.",
                      "restarted %1$@ times since it was loaded \u2014 it keeps exiting and launchd keeps "
                      "respawning it. Last exit: %2$@.",
                      {lastExit}),
              always ? tr("KeepAlive = true respawns even on a clean exit; use KeepAlive = { SuccessfulExit "
                          "= false } "
                          "and fix why it exits (see its log)")
                     : tr("check its log for why it exits"),
              plistShown);
      // Only KeepAlive = true has a setting to change. A job with a KeepAlive dictionary gets the
      // finding without a repair.
      if (always) {
        offer(id, ActionKind::fix, tr("Stop restart loop"),
              tr("Changes KeepAlive so launchd only restarts %1$@ after a crash, not after a clean exit, and "
                 "reloads "
                 "it. The plist is backed up first. If a tool such as brew services rewrites the plist "
                 "later, run this "
                 "again.",
                 job->label) +
                  rewritten,
              {keepAliveStep}, false, true);
      }
    } else if (failed && !running && job->keepAlive != LaunchJob::KeepAlive::none) {
      finding(
          Severity::warning, tr("not running; last exit %1$@", lastExit),
          tr("see its log, then: launchctl kickstart -k gui/%1$@/%2$@", std::to_string(env.uid), job->label),
          plistShown);
    }

    // Set on cancellation, to leave both the log loop and the method without offering a removal
    // after a half-finished look at the logs.
    bool stopped = false;
    for (const std::string& log : job->logs) {
      if (env.cancelled()) {
        stopped = true;
        break;
      }
      const std::string path = env.expand(log, {});
      if (presence(path, Area::launchd) == Presence::away) continue;
      const auto summary = Launchd::summarize(path);
      if (!summary) continue;
      const std::string logShown = display(path);
      char sizeText[64];
      std::snprintf(sizeText, sizeof sizeText, "%.1f MB", static_cast<double>(summary->size) / 1048576.0);
      // An age below 600 seconds counts as still being written; so does a negative one, when the
      // log changed after `env.now` was taken.
      const double age = secondsSince1970(env.now) - secondsSince1970(summary->modified);
      // Both numbers describe only the end of the log that summarize() reads. With 400 lines
      // there, 350 of one shape give 0.875 and pass, 300 give 0.75 and do not. Under 200 lines the
      // share is too weak a sign.
      if (summary->lines >= 200 && summary->topFraction >= 0.8) {
        // The restart count has already reported this loop and offered what can be done, so the
        // log would only repeat it.
        if (restartLoop) continue;
        // Reached with fewer than 25 known runs, or with no state at all: the repeated line is
        // then the evidence of the loop.
        const bool loop = job->keepAlive == LaunchJob::KeepAlive::always && !job->scheduled;
        const std::string percent = Strings::truncated(summary->topFraction * 100);
        const std::string when = age < 600 ? tr("still being written") : tr("last written %1$@", ago(age));
        finding(age < 600 ? Severity::warning : Severity::info,
                loop ? tr("%1$@%% of its log is one repeated line: \"%2$@\" (%3$@, %4$@). With KeepAlive = "
                          "true this "
                          "is a respawn loop: each start exits and launchd starts it again",
                          percent, summary->topLine, sizeText, when)
                     : tr("%1$@%% of its log is one repeated line: \"%2$@\" (%3$@, %4$@)", percent,
                          summary->topLine, sizeText, when),
                loop ? tr("use KeepAlive = { SuccessfulExit = false } so a clean exit stays exited, then "
                          "clear the log")
                     : tr("clear the log"),
                logShown);
        const bool clearable = agentsJob && Launchd::isLogPath(path, env.home);
        if (loop) {
          // KeepAlive is changed before the log is emptied; in the other order the loop could go
          // on filling the fresh log. When the log may not be emptied, only the KeepAlive step is
          // offered.
          offer(id, ActionKind::fix, tr("Stop restart loop"),
                clearable ? tr("Changes KeepAlive so launchd only restarts %1$@ after a crash, not after a "
                               "clean exit, "
                               "reloads it, and clears %2$@ after copying it to the backup folder. The plist "
                               "is backed "
                               "up first.",
                               job->label, logShown) +
                                rewritten
                          : tr("Changes KeepAlive so launchd only restarts %1$@ after a crash, not after a "
                               "clean exit, "
                               "and reloads it. The plist is backed up first.",
                               job->label) +
                                rewritten,
                clearable ? std::vector<Step>{keepAliveStep, Step::Truncate{path}}
                          : std::vector<Step>{keepAliveStep},
                false, true);
        } else if (clearable) {
          offer(id, ActionKind::fix, tr("Clear log"), clearLog(logShown, sizeText), {Step::Truncate{path}},
                false, true);
        }
      } else if (summary->size >= 104857600) {
        // The limit is 104857600 bytes, shown as "100.0 MB". A log that met the repeated-line test
        // does not get here, so it has one finding at most.
        finding(Severity::warning, tr("log is %1$@ and never rotated", sizeText), tr("clear the log"),
                logShown);
        if (agentsJob && Launchd::isLogPath(path, env.home)) {
          offer(id, ActionKind::fix, tr("Clear log"), clearLog(logShown, sizeText), {Step::Truncate{path}},
                false, true);
        }
      }
    }
    if (stopped) {
      currentItem.reset();
      return;
    }
    // Offered for healthy jobs too, as an uninstall rather than a fix. Jobs with a missing program
    // left the loop earlier with their own removal offer.
    offer(id, ActionKind::uninstall, tr("Remove job"),
          tr("Stops %1$@ and moves its plist to the Trash. The program itself is not deleted.", job->label),
          removeSteps, true, true);
    currentItem.reset();
  }
}

}  // namespace ostrel
