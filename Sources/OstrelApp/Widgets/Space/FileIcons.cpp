#include "OstrelApp/Widgets/Space/FileIcons.h"

#include "CleanKit/FileSystem/PathText.h"
#include "OstrelApp/Models/Apps/AppIconFile.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Widgets/Space/SpaceRows.h"
#include "OstrelApp/Widgets/Support/IconReadings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "Platform/Files/UserFiles.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

// What a name's type is looked up by: what follows its first dot (not a leading one), or the
// whole name when it has none, so that "a.tar.gz" keeps its compound type and "Makefile" its own.
std::string endingOf(const std::string& path) {
  const std::string name = PathText::lastComponent(path);
  const auto dot = name.find('.', 1);
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Whether the MIME database may be read: each data folder's "mime" folder (the user's first) is
// one the gate lets be asked.
bool typesMayBeAsked(const UserFiles& files) {
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    if (!files.mayAsk((folder + QStringLiteral("/mime")).toStdString())) return false;
  return true;
}

}  // namespace

// What the page's thread and the readings share, handed over without a lock.
struct FileIcons::Asked {
  Key key;
  std::string theme;
  int pixels = 0;
};

struct FileIcons::Shared : IconReadings<Key, Asked> {
  // The theme icon names of each name ending, the type's own then its generic one (nothing while
  // the database may not be asked); only readings use it.
  std::mutex typesMutex;
  std::map<std::string, std::vector<std::string>> types;

  std::vector<std::string> iconNames(const std::string& ending, const UserFiles& files) {
    {
      const std::lock_guard lock(typesMutex);
      if (auto found = types.find(ending); found != types.end()) return found->second;
    }
    if (!typesMayBeAsked(files)) return {};
    const auto [own, general] = SpaceRows::typeIconNames("x." + ending);
    std::vector<std::string> names{own.toStdString(), general.toStdString()};
    const std::lock_guard lock(typesMutex);
    types.emplace(ending, names);
    return names;
  }
};

FileIcons::FileIcons(std::shared_ptr<BackgroundTasks> tasks, std::string home, int size)
    : tasks_(std::move(tasks)), home_(std::move(home)), size_(size), shared_(std::make_shared<Shared>()) {}

FileIcons::~FileIcons() {
  shared_->stopped = true;
  flight_.waitForOthers();
}

QPixmap FileIcons::generic(const Key& key) const {
  return Paint::symbol(key.folder ? "folder" : "doc", size_, Paint::color(Palette::whiteAt(0.75)), key.ratio);
}

void FileIcons::show(QLabel& label, const std::string& path, bool isDirectory) {
  const QString shownPath = Paint::text(path);
  label.setProperty("iconPath", shownPath);
  Key key{isDirectory, isDirectory ? std::string() : endingOf(path), label.devicePixelRatioF()};
  auto found = read_.find(key);
  if (found != read_.end() && !found->second.isNull()) {
    label.setPixmap(found->second);
    return;
  }
  label.setPixmap(generic(key));
  if (found != read_.end() && !waiting_.contains(key)) return;  // read: the theme has none
  waiting_[key].emplace_back(&label, shownPath);
  if (found != read_.end()) return;  // asked for already
  read_.emplace(key, QPixmap());
  Asked asked{key, QIcon::themeName().toStdString(), std::max(1, qRound(size_ * key.ratio))};
  const auto read = [shared = shared_, home = home_](const Asked& next, const UserFiles& files) {
    const std::vector<std::string> names =
        next.key.folder ? std::vector<std::string>{"folder"} : shared->iconNames(next.key.ending, files);
    std::optional<std::filesystem::path> file;
    for (const std::string& name : names)
      if ((file = themeIconFile(name, next.key.folder ? "places" : "mimetypes", home, next.theme, files)))
        break;
    return file ? AppWorkspace::iconImage(file, next.pixels) : QImage();
  };
  Shared::ask(shared_, std::move(asked), tasks_, flight_, home_, read, [this] { deliver(); });
}

void FileIcons::deliver() {
  for (auto& [key, image] : shared_->done.take()) {
    QPixmap icon;
    if (!image.isNull()) {
      icon = QPixmap::fromImage(std::move(image));
      icon.setDevicePixelRatio(key.ratio);
      read_[key] = icon;
    }
    auto waiting = waiting_.extract(key);
    if (icon.isNull() || waiting.empty()) continue;
    for (const auto& [label, path] : waiting.mapped())
      if (label && label->property("iconPath").toString() == path) label->setPixmap(icon);
  }
}

}  // namespace ostrel
