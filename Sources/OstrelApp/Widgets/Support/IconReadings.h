#pragma once

#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/HandOver.h"
#include "OstrelApp/Models/Support/WorkInFlight.h"
#include "Platform/Files/UserFiles.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// What the window's thread and the readings of an icon loader share, handed over without a lock:
// the window's thread never waits for a reading put aside in the middle of a hand-over. `Asked`
// carries the `key` its image is handed back under.
template <class Key, class Asked>
struct IconReadings {
  HandOver<Asked> asked;
  HandOver<std::pair<Key, QImage>> done;
  std::atomic<bool> stopped{false};  // the loader went: nothing more is read or delivered

  // Asks for `next`. When no reading is under way, one starts on `tasks` (counted in `flight`): it
  // takes the icons asked for until none is left, turns each into its image with `read`, off the
  // window's thread and through the gate of the home's run (a folder that leads onto a share that
  // does not answer is not asked), and has `deliver` called on the window's thread to take the
  // images, unless the loader went meanwhile. Icons asked for while a reading runs are taken by it,
  // or by another started for them once it has taken its last.
  static void ask(const std::shared_ptr<IconReadings>& shared, Asked next,
                  const std::shared_ptr<BackgroundTasks>& tasks, const WorkInFlight& flight, std::string home,
                  std::function<QImage(const Asked&, const UserFiles&)> read, std::function<void()> deliver) {
    if (!shared->asked.put(std::move(next))) return;
    auto handBack = [shared, deliver = std::move(deliver)] {
      if (!shared->stopped) deliver();
    };
    tasks->detached(flight.tracked([shared, tasks, home = std::move(home), read = std::move(read), handBack] {
      const UserFiles files = UserFiles::ofRun(home);
      for (;;) {
        std::vector<Asked> asked = shared->asked.take();
        if (asked.empty()) return;
        for (Asked& each : asked) {
          if (shared->stopped) return;
          QImage image = read(each, files);
          if (shared->done.put({std::move(each.key), std::move(image)})) tasks->onMain(handBack);
        }
      }
    }));
  }
};

}  // namespace ostrel
