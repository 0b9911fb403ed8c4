#pragma once

#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Launch/Readiness.h"

#include <QRect>

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

class AppModels;

// The two launch modes besides the menu bar. Each returns at once; the work runs in the event
// loop and ends by calling `finish` with whether its image was written as asked (the executable
// then exits with status 0, else 1 after saying on standard error what failed).
namespace LaunchModes {

struct Timing {
  int previewDelayMs = 4000;
  int pollMs = 1000;
  int settleMs = 1500;
  // The longest a snapshot waits for its page (seconds).
  int limitSeconds = static_cast<int>(Readiness::limitSeconds);
};

// Renders the popover at scale 2 into <dir>/panel.png, as it opens on the primary screen (or in
// `screenArea`, a screen's free area): no taller than that leaves it, its blocks scrolled to the top.
void renderPreview(AppModels& models, const std::string& dir, std::function<void(bool written)> finish,
                   Timing timing = {}, std::optional<QRect> screenArea = std::nullopt);

// Opens the main window on the start page; with "--snapshot <path>" photographs it once the page
// is ready and finishes. A page not ready within the time limit is photographed as it is, said so
// on standard error, and finishes as not written as asked. Without "--snapshot" `finish` is never
// called.
void openMainOnly(AppModels& models, const LaunchArguments& arguments,
                  std::function<void(bool written)> finish, Timing timing = {});

// Opens the main window on the start page a second launch of the application asks for. The page
// is worked out on one of the loop's workers and shown when it is known: naming the browser whose
// pages are asked for may walk /proc, which the window's thread never waits on.
void showSecondLaunch(AppModels& models, LaunchArguments arguments);

// How the application ends either mode (its `finish`, and the lone window's closing): it leaves
// the event loop with `status`, so that main returns and tears down what it built (the sampling
// queue is stopped and joined) before static objects such as the settings go. Never ends the
// process from inside the loop.
void quit(int status = 0);

}  // namespace LaunchModes
}  // namespace ostrel
