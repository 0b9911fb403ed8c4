#include "OstrelApp/Widgets/Support/Workspace.h"

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "Platform/Bundle/BundleInfo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

#include <filesystem>

namespace ostrel::AppWorkspace {

namespace {

// The bundle's own icon file, when it names one that exists. The name comes from the bundle's
// Info.plist, which anyone who made the bundle wrote: only a file of the bundle's Resources folder
// counts, never a path that leads elsewhere (an absolute one, or one with "/" or "..").
std::optional<std::filesystem::path> iconFile(const std::string& bundlePath) {
  auto strings = BundleInfo::strings(bundlePath);
  if (!strings) return std::nullopt;
  auto name = strings->find("CFBundleIconFile");
  if (name == strings->end() || name->second.empty() || name->second.find('/') != std::string::npos ||
      name->second == "." || name->second == "..") {
    return std::nullopt;
  }
  std::filesystem::path file = std::filesystem::path(bundlePath) / "Contents/Resources" / name->second;
  if (!file.has_extension()) file += ".icns";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace

QPixmap appIcon(const std::string& bundlePath, int size, qreal devicePixelRatio) {
  return iconFromFile(iconFile(bundlePath), size, devicePixelRatio);
}

QPixmap iconFromFile(const std::optional<std::filesystem::path>& file, int size, qreal devicePixelRatio) {
  int pixels = qMax(1, qRound(size * devicePixelRatio));
  QString key = QStringLiteral("ostrel-app-icon:%1:%2").arg(Paint::text(file ? file->string() : "")).arg(pixels);
  QPixmap icon;
  if (QPixmapCache::find(key, &icon)) return icon;
  if (file) {
    QImageReader reader(Paint::text(file->string()));
    const QSize natural = reader.size();
    if (natural.isValid()) reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull()) {
      icon = QPixmap::fromImage(image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      icon.setDevicePixelRatio(devicePixelRatio);
    }
  }
  if (icon.isNull()) icon = Paint::symbol("app", size, Paint::color(Palette::secondary), devicePixelRatio);
  QPixmapCache::insert(key, icon);
  return icon;
}

void copy(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(Paint::text(text));
}

}  // namespace ostrel::AppWorkspace
