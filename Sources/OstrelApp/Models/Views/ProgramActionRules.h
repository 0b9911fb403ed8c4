#pragma once

#include "CleanKit/Browser/BrowserSession.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Components/ConfirmRequest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// The quit, end and restart of a program as the pulse card and the Memory page offer them: the
// buttons' titles and states, and what the confirmation sheets say will run.
namespace ostrel::ProgramActionRules {

struct Button {
  std::string title;
  bool enabled = true;
  bool operator==(const Button&) const = default;
};

// "Quit" for an application, "End" for any other program, "Stopping…" while its quit is pending;
// disabled while pending or while the program is being restarted. Nothing when the program may
// not be quit.
std::optional<Button> quitButton(const MachinePulse::Hog& hog, const std::set<std::string>& quitting,
                                 const std::optional<std::string>& restarting);
// "Restart", or "Restarting…" while this program restarts. `anyRestartBlocks`: disabled while any
// restart runs (the pulse card and the Memory page both); `quittingBlocks`: also while its quit
// is pending (the Memory page).
Button restartButton(const MachinePulse::Hog& hog, const std::set<std::string>& quitting,
                     const std::optional<std::string>& restarting, bool quittingBlocks);

// The quit sheet: an application is asked to quit ("quit <bundle>"), any other program gets
// SIGTERM per process ("kill -TERM <pid>", destructive).
ConfirmRequest quitRequest(const MachinePulse::Hog& hog);
// The restart sheet for the program's way of coming back (destructive when unknown).
ConfirmRequest restartRequest(const MachinePulse::Hog& hog, BrowserSession::Windows windows);

// The memory of the program's first part whose role is exactly "GPU"; nothing without one.
std::optional<std::int64_t> gpuKB(const MachinePulse::Hog& hog);

}  // namespace ostrel::ProgramActionRules
