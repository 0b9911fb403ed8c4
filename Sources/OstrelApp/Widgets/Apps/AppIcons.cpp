#include "OstrelApp/Widgets/Apps/AppIcons.h"

#include "OstrelApp/Models/Apps/AppIconFile.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/HandOver.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "Platform/Files/UserFiles.h"

#include <QIcon>
#include <QImage>

#include <atomic>
#include <utility>
#include <vector>

namespace ostrel {

// What the page's thread and the readings share, handed over without a lock: the page's thread
// never waits for a reading put aside in the middle of a hand-over.
struct AppIcons::Shared {
  struct Asked {
    Key key;
    InstalledApp app;
    std::string theme;
    int pixels = 0;
  };
  HandOver<Asked> asked;
  HandOver<std::pair<Key, QImage>> done;
  std::atomic<bool> stopped{false};  // the loader went: nothing more is read or delivered
};

AppIcons::AppIcons(std::shared_ptr<BackgroundTasks> tasks, std::string home, int size,
                   std::function<void(const std::string& path, const QPixmap& icon)> ready)
    : tasks_(std::move(tasks)),
      home_(std::move(home)),
      size_(size),
      ready_(std::move(ready)),
      shared_(std::make_shared<Shared>()) {}

AppIcons::~AppIcons() {
  shared_->stopped = true;
  flight_.waitForOthers();
}

QPixmap AppIcons::icon(const InstalledApp& app, qreal devicePixelRatio) {
  Key key{app.path, app.icon.value_or(""), devicePixelRatio};
  auto found = read_.find(key);
  if (found != read_.end() && !found->second.isNull()) return found->second;
  const QPixmap generic = Paint::symbol("app", size_, Paint::color(Palette::secondary), devicePixelRatio);
  if (found != read_.end()) return generic;  // asked for already
  read_.emplace(key, QPixmap());
  InstalledApp wanted = app;
  wanted.leftovers.clear();
  const bool start = shared_->asked.put(
      {key, std::move(wanted), QIcon::themeName().toStdString(), std::max(1, qRound(size_ * devicePixelRatio))});
  if (!start) return generic;  // a reading will take it with the others asked
  // A reading takes the icons asked for until none is left; it touches nothing of the page, only
  // what the two share.
  auto deliver = [this, shared = shared_] {
    if (!shared->stopped) this->deliver();
  };
  tasks_->detached(flight_.tracked([shared = shared_, tasks = tasks_, home = home_, deliver] {
    // One gate for the reading: an icon folder that leads onto a share that does not answer is
    // not asked, and asked once only when it failed.
    const UserFiles files = UserFiles::ofRun(home);
    for (;;) {
      std::vector<Shared::Asked> asked = shared->asked.take();
      if (asked.empty()) return;
      for (auto& next : asked) {
        if (shared->stopped) return;
        const auto file = next.app.source == AppSource::bundle ? AppWorkspace::bundleIconFile(next.app.path)
                                                               : appIconFile(next.app, home, next.theme, files);
        QImage image = AppWorkspace::iconImage(file, next.pixels);
        if (shared->done.put({std::move(next.key), std::move(image)})) tasks->onMain(deliver);
      }
    }
  }));
  return generic;
}

void AppIcons::deliver() {
  for (auto& [key, image] : shared_->done.take()) {
    QPixmap icon;
    if (image.isNull()) {
      // Kept as none: icon() draws the generic symbol each time (a placeholder until the
      // symbols' files are read).
      read_[key] = QPixmap();
      icon = Paint::symbol("app", size_, Paint::color(Palette::secondary), key.ratio);
    } else {
      icon = QPixmap::fromImage(std::move(image));
      icon.setDevicePixelRatio(key.ratio);
      read_[key] = icon;
    }
    ready_(key.path, icon);
  }
}

}  // namespace ostrel
