/*
 * Hands out app icons from a cache and has the unread ones read in the background. icon() marks a
 * key in read_ and queues a request through Shared; deliver() takes the finished images, turns
 * them into pixmaps, stores them and passes each to ready_. read_ is touched only by these two,
 * never by the reading itself.
 */
#include "OstrelApp/Widgets/Apps/AppIcons.h"

#include "OstrelApp/Models/Apps/AppIconFile.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Widgets/Support/IconReadings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "Platform/Files/UserFiles.h"

#include <QIcon>
#include <QImage>

#include <utility>
#include <vector>

namespace ostrel {

// All that a reading needs, by value; the theme's name is taken when asking, so the reading need
// not query QIcon.
struct AppIcons::Asked {
  Key key;
  InstalledApp app;
  std::string theme;
  int pixels = 0;
};

struct AppIcons::Shared : IconReadings<Key, Asked> {};

AppIcons::AppIcons(std::shared_ptr<BackgroundTasks> tasks, std::string home, int size,
                   std::function<void(const std::string& path, const QPixmap& icon)> ready)
    : tasks_(std::move(tasks)),
      home_(std::move(home)),
      size_(size),
      ready_(std::move(ready)),
      shared_(std::make_shared<Shared>()) {}

// The flag comes before the wait, which would otherwise last until all the queued icons were read.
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
  // The null entry marks the key as asked for, so a second call queues nothing.
  read_.emplace(key, QPixmap());
  InstalledApp wanted = app;
  wanted.leftovers.clear();
  // In device pixels, at least 1: size 28 at ratio 1.5 gives 42.
  Asked asked{key, std::move(wanted), QIcon::themeName().toStdString(),
              std::max(1, qRound(size_ * devicePixelRatio))};
  const auto read = [home = home_](const Asked& next, const UserFiles& files) {
    const auto file = next.app.source == AppSource::bundle ? AppWorkspace::bundleIconFile(next.app.path)
                                                           : appIconFile(next.app, home, next.theme, files);
    return AppWorkspace::iconImage(file, next.pixels);
  };
  Shared::ask(shared_, std::move(asked), tasks_, flight_, home_, read, [this] { deliver(); });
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
      // Without the ratio, a 56 pixel image for ratio 2 would draw at 56 points, not 28.
      icon.setDevicePixelRatio(key.ratio);
      read_[key] = icon;
    }
    ready_(key.path, icon);
  }
}

}  // namespace ostrel
