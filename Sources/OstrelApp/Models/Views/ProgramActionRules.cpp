/*
 * Decides the titles and states of a program's quit and restart buttons, and fills in the
 * confirmation sheets for both actions. Nothing is run here: the sheets only describe the steps as
 * text. Ongoing work arrives as arguments, with pending quits looked up by the program's id and
 * the running restart compared by its name, so callers must fill them in that way.
 */
#include "OstrelApp/Models/Views/ProgramActionRules.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::ProgramActionRules {

std::optional<Button> quitButton(const MachinePulse::Hog& hog, const std::set<std::string>& quitting,
                                 const std::optional<std::string>& restarting) {
  if (!hog.quittable) return std::nullopt;
  const bool pending = quitting.contains(hog.id);
  Button button;
  // A pending quit takes precedence over the choice between the two wordings.
  button.title = pending ? tr("Stopping…") : hog.app ? tr("Quit") : tr("End");
  // An empty optional equals no name, so with no restart running just the pending quit can disable
  // the button. A restart of another program leaves it enabled.
  button.enabled = !pending && restarting != hog.name;
  return button;
}

Button restartButton(const MachinePulse::Hog& hog, const std::set<std::string>& quitting,
                     const std::optional<std::string>& restarting, bool quittingBlocks) {
  Button button;
  button.title = restarting == hog.name ? tr("Restarting…") : tr("Restart");
  // Unlike the quit button, this one is disabled by a restart of any program, so a second restart
  // cannot be started from it meanwhile.
  button.enabled = !restarting && !(quittingBlocks && quitting.contains(hog.id));
  return button;
}

ConfirmRequest quitRequest(const MachinePulse::Hog& hog) {
  ConfirmRequest request;
  request.heading = tr("What will run");
  request.footnote = tr("Ostrel never stops system processes, AI agent sessions or itself.");
  if (hog.app) {
    request.title = tr("Quit %1$@?", hog.name);
    request.summary = tr("The app is asked to quit, the same as ⌘Q; it can save your work first.");
    request.destructive = false;
    request.lines = {tr("quit %1$@", *hog.app)};
    request.confirmTitle = tr("Quit");
  } else {
    request.title = tr("End %1$@?", hog.name);
    request.summary = tr("The process is asked to stop (SIGTERM). Unsaved work in it may be lost.");
    request.destructive = true;
    // There is one line per process, so pids 410 and 411 list two commands. Without pids the list
    // stays empty.
    for (const std::int32_t pid : hog.pids) request.lines.push_back("kill -TERM " + std::to_string(pid));
    request.confirmTitle = tr("End");
  }
  return request;
}

ConfirmRequest restartRequest(const MachinePulse::Hog& hog, BrowserSession::Windows windows) {
  // The title shows the program's name, while the listed steps use the application value and fall
  // back to the name when there is none.
  const std::string target = hog.app.value_or(hog.name);
  ConfirmRequest request;
  request.title = tr("Restart %1$@?", hog.name);
  request.summary = MachinePulse::sentences(tr("It is asked to quit, the same as ⌘Q (it can save first), "
                                               "then opened again. Ostrel then checks whether "
                                               "its memory use decreased."),
                                            MachinePulse::restartNote(windows));
  // The sheet is marked destructive just when it is not known how the windows come back.
  request.destructive = windows == BrowserSession::Windows::unknown;
  request.heading = tr("What will run");
  request.lines = {tr("quit %1$@", target), tr("open %1$@", target)};
  if (windows == BrowserSession::Windows::ostrelReopensTabs)
    request.lines.push_back(tr("save its tabs, then open them again"));
  request.footnote =
      tr("If it is still running after a minute (for example asking to save), Ostrel stops and does not "
         "reopen it.");
  request.confirmTitle = tr("Restart");
  return request;
}

std::optional<std::int64_t> gpuKB(const MachinePulse::Hog& hog) {
  if (!hog.parts) return std::nullopt;
  for (const auto& part : *hog.parts) {
    // The match is exact and case-sensitive, and later parts with the same role are not added up.
    if (part.role == "GPU") return part.memoryKB;
  }
  return std::nullopt;
}

}  // namespace ostrel::ProgramActionRules
