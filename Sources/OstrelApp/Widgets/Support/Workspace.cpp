#include "OstrelApp/Widgets/Support/Workspace.h"

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace ostrel::AppWorkspace {

// The name comes from the bundle's Info.plist, which anyone who made the bundle wrote: only a file
// of the bundle's Resources folder counts, never a path that leads elsewhere (an absolute one, or
// one with "/" or "..").
std::optional<std::filesystem::path> bundleIconFile(const std::string& bundlePath) {
  auto strings = BundleInfo::strings(bundlePath);
  if (!strings) return std::nullopt;
  auto name = strings->find("CFBundleIconFile");
  if (name == strings->end() || name->second.empty() || name->second.find('/') != std::string::npos ||
      name->second == "." || name->second == "..") {
    return std::nullopt;
  }
  std::filesystem::path file = std::filesystem::path(bundlePath) / "Contents/Resources" / name->second;
  if (!file.has_extension()) file += ".icns";
  // Through the gate: an application folder on a share that may not answer shows no icon.
  const std::optional<struct stat> status = UserFiles::ofRun(SystemPaths::home().string()).status(file.string());
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  return file;
}

QPixmap appIcon(const std::string& bundlePath, int size, qreal devicePixelRatio) {
  return iconFromFile(bundleIconFile(bundlePath), size, devicePixelRatio);
}

QImage iconImage(const std::optional<std::filesystem::path>& file, int pixels) {
  if (!file) return {};
  QImageReader reader(Paint::text(file->string()));
  // A 32-bit image (an SVG among them) is read at the size asked. One of fewer bits (one bit, a
  // colour table) is read whole: its reader would scale it in its own format, into a pattern of
  // dots. It is made a 32-bit image, then scaled. (Only up to a size an icon has: a huge image of
  // one bit takes little room in its file, and 32 bits a pixel of it would take gigabytes.)
  constexpr int wholeUpTo = 2048;
  const QSize natural = reader.size();
  const bool fewBits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel() < 32;
  if (natural.isValid() && (!fewBits || natural.width() > wholeUpTo || natural.height() > wholeUpTo))
    reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.depth() < 32) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.size() == image.size().scaled(pixels, pixels, Qt::KeepAspectRatio)) return image;
  return image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap iconFromFile(const std::optional<std::filesystem::path>& file, int size, qreal devicePixelRatio) {
  int pixels = qMax(1, qRound(size * devicePixelRatio));
  QString key = QStringLiteral("ostrel-app-icon:%1:%2").arg(Paint::text(file ? file->string() : "")).arg(pixels);
  QPixmap icon;
  if (QPixmapCache::find(key, &icon)) return icon;
  if (QImage image = iconImage(file, pixels); !image.isNull()) {
    icon = QPixmap::fromImage(std::move(image));
    icon.setDevicePixelRatio(devicePixelRatio);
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
