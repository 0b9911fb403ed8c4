#include "OstrelApp/Widgets/Apps/AppIcons.h"

#include "OstrelApp/Models/Apps/AppIconFile.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"

#include <QIcon>
#include <QImage>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel {

// What the page's thread and the reading share, under `mutex`.
struct AppIcons::Shared {
  struct Asked {
    Key key;
    InstalledApp app;
    std::string theme;
    int pixels = 0;
  };
  std::mutex mutex;
  std::deque<Asked> asked;
  std::vector<std::pair<Key, QImage>> done;
  bool reading = false;     // a reading is queued or runs
  bool delivering = false;  // a delivery of what is done is queued on the main thread
  bool stopped = false;     // the loader went: nothing more is read or delivered
};

AppIcons::AppIcons(std::shared_ptr<BackgroundTasks> tasks, std::string home, int size,
                   std::function<void(const std::string& path, const QPixmap& icon)> ready)
    : tasks_(std::move(tasks)),
      home_(std::move(home)),
      size_(size),
      ready_(std::move(ready)),
      shared_(std::make_shared<Shared>()) {}

AppIcons::~AppIcons() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    shared_->asked.clear();
  }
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
  bool start = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->asked.push_back({key, std::move(wanted), QIcon::themeName().toStdString(),
                              std::max(1, qRound(size_ * devicePixelRatio))});
    start = !std::exchange(shared_->reading, true);
  }
  if (!start) return generic;
  // One reading takes the icons asked for in turn until none is left; it touches nothing of the
  // page, only what the two share.
  auto deliver = [this, shared = shared_] {
    if (!shared->stopped) this->deliver();
  };
  tasks_->detached(flight_.tracked([shared = shared_, tasks = tasks_, home = home_, deliver] {
    for (;;) {
      Shared::Asked next;
      {
        std::lock_guard lock(shared->mutex);
        if (shared->stopped || shared->asked.empty()) {
          shared->reading = false;
          return;
        }
        next = std::move(shared->asked.front());
        shared->asked.pop_front();
      }
      const auto file = next.app.source == AppSource::bundle ? AppWorkspace::bundleIconFile(next.app.path)
                                                             : appIconFile(next.app, home, next.theme);
      QImage image = AppWorkspace::iconImage(file, next.pixels);
      bool post = false;
      {
        std::lock_guard lock(shared->mutex);
        shared->done.emplace_back(std::move(next.key), std::move(image));
        post = !std::exchange(shared->delivering, true);
      }
      if (post) tasks->onMain(deliver);
    }
  }));
  return generic;
}

void AppIcons::deliver() {
  std::vector<std::pair<Key, QImage>> done;
  {
    std::lock_guard lock(shared_->mutex);
    done.swap(shared_->done);
    shared_->delivering = false;
  }
  for (auto& [key, image] : done) {
    QPixmap icon;
    if (image.isNull()) {
      icon = Paint::symbol("app", size_, Paint::color(Palette::secondary), key.ratio);
    } else {
      icon = QPixmap::fromImage(std::move(image));
      icon.setDevicePixelRatio(key.ratio);
    }
    read_[key] = icon;
    ready_(key.path, icon);
  }
}

}  // namespace ostrel
