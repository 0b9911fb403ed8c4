#include "OstrelApp/Widgets/Support/Paint.h"

#include "OstrelApp/Models/Components/SymbolTable.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmapCache>
#include <QPointer>
#include <QRegion>
#include <QRadialGradient>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>
#include <QTransform>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::Paint {

QColor color(const Rgba& rgba) {
  return QColor::fromRgbF(static_cast<float>(rgba.r), static_cast<float>(rgba.g), static_cast<float>(rgba.b),
                          static_cast<float>(rgba.a));
}

QString text(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString breakable(const std::string& utf8, int longest) {
  const QString whole = text(utf8);
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, whole);
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
  QString result;
  result.reserve(whole.size());
  qsizetype from = 0;
  int run = 0;  // characters since the last break opportunity
  for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
    result += QStringView(whole).mid(from, at - from);
    from = at;
    lines.setPosition(at);
    if (lines.isAtBoundary()) {
      run = 0;
    } else if (++run >= longest) {
      result += QChar(0x200B);
      run = 0;
    }
  }
  return result;
}

QString wholePaths(const std::string& utf8) {
  QString result = text(utf8);
  for (qsizetype at = result.indexOf(QLatin1Char('/')); at >= 0 && at + 1 < result.size();
       at = result.indexOf(QLatin1Char('/'), at + 1)) {
    if (!result.at(at + 1).isSpace()) result.insert(at + 1, QChar(0x2060));
  }
  return result;
}

namespace {
// The faces, shadows and symbols are drawn once and copied: room for the panels of a large window.
// (The cache can be sized only once the application runs.)
void sizeCache() {
  static const bool sized = [] {
    QPixmapCache::setCacheLimit(32 * 1024);
    return true;
  }();
  (void)sized;
}
}  // namespace

namespace {

// A theme icon's file as read: scalable (SVG) or a picture of a fixed size.
struct SymbolFile {
  QByteArray bytes;
  bool scalable = false;
};

using SymbolFileMap = std::map<QString, SymbolFile>;  // by theme icon name

// A reading on a thread of its own: the thread leaves the files here and tells the window's
// thread, which takes them.
struct Reading {
  std::mutex mutex;
  std::optional<SymbolFileMap> read;
};

// A symbol asked for before its files were read: what was handed out, and what it stands for.
struct Placeholder {
  QPixmap pixmap;
  std::string name;
  int size = 0;
  QColor tint;
  qreal devicePixelRatio = 1.0;
};

// Kept and used on the window's thread only.
struct SymbolFiles {
  bool loaded = false;
  int generation = 0;  // how many times files were taken in
  SymbolFileMap byIcon;
  std::shared_ptr<Reading> reading;  // the reading whose files are taken when it ends
  std::future<void> thread;          // its thread (waited for only by a reading that supersedes it)
  std::function<void(const QString&)> listed;
  std::map<QString, Placeholder> placeholders;  // by the symbol's cache key
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

SymbolFiles& symbolFiles() {
  static SymbolFiles files;
  return files;
}

// A folder of a theme, as its index.theme describes it.
struct ThemeDirectory {
  QString name;  // "scalable/status"
  int size = 0;
  int scale = 1;
  bool scalable = false;
};

// The directories index.theme lists ("Directories=", with each one's section for its size, type
// and scale).
std::vector<ThemeDirectory> themeDirectories(const QString& indexFile, const UserFiles& gate) {
  // A theme may lie in the user's home (~/.local/share/icons): read as any file of a home is.
  constexpr std::size_t largestIndex = 1 << 20;
  const std::optional<std::string> text = gate.read(indexFile.toStdString(), largestIndex);
  if (!text) return {};
  QStringList listed;
  std::map<QString, ThemeDirectory> described;
  QString section;
  for (const QString& raw : QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())).split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line.mid(1, line.size() - 2);
      continue;
    }
    const auto equals = line.indexOf('=');
    if (equals <= 0 || line.startsWith('#')) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (section == "Icon Theme") {
      if (key == "Directories") listed = value.split(',', Qt::SkipEmptyParts);
      continue;
    }
    ThemeDirectory& directory = described[section];
    if (key == "Size") directory.size = value.toInt();
    if (key == "Scale") directory.scale = value.toInt();
    if (key == "Type") directory.scalable = value == "Scalable";
  }
  std::vector<ThemeDirectory> directories;
  for (const QString& name : listed) {
    ThemeDirectory directory = described[name.trimmed()];
    directory.name = name.trimmed();
    if (directory.scale <= 1) directories.push_back(directory);
  }
  return directories;
}

// The file of each of `icons` in the theme's folders under `iconFolders`: an SVG of a scalable
// directory first, else the largest picture.
std::map<QString, QString> themeFiles(const QStringList& iconFolders, const QString& theme,
                                      const std::vector<QString>& icons,
                                      const std::function<void(const QString&)>& listed, const UserFiles& gate) {
  struct Best {
    QString path;
    bool scalable = false;
    int size = -1;
  };
  std::map<QString, Best> best;
  for (const QString& folder : iconFolders) {
    const QString themeFolder = folder + "/" + theme;
    for (const ThemeDirectory& directory : themeDirectories(themeFolder + "/index.theme", gate)) {
      const QString path = themeFolder + "/" + directory.name;
      if (listed) listed(path);
      // Listed through the gate: an icon folder that leads onto a share that does not answer
      // holds nothing.
      QSet<QString> present;
      for (const UserFiles::Entry& entry : gate.entries(path.toStdString()).value_or(std::vector<UserFiles::Entry>{}))
        if (!entry.isFolder) present.insert(text(entry.name));
      if (present.isEmpty()) continue;
      for (const QString& icon : icons) {
        for (const QString& suffix : {QStringLiteral(".svg"), QStringLiteral(".png"), QStringLiteral(".symbolic.png")}) {
          if (!present.contains(icon + suffix)) continue;
          const bool scalable = directory.scalable && suffix == ".svg";
          Best& found = best[icon];
          if (found.scalable || (!scalable && directory.size <= found.size)) continue;
          found = {path + "/" + icon + suffix, scalable, directory.size};
        }
      }
    }
  }
  std::map<QString, QString> files;
  for (const auto& [icon, found] : best) files[icon] = found.path;
  return files;
}

QImage transparentImage(int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Draws a theme icon's file `pixels` square.
QImage drawn(const SymbolFile& file, int pixels) {
  QImage image = transparentImage(pixels);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (file.scalable) {
    QSvgRenderer renderer(file.bytes);
    if (renderer.isValid()) {
      QSizeF shape = renderer.defaultSize();
      if (shape.isEmpty()) shape = QSizeF(pixels, pixels);
      shape.scale(pixels, pixels, Qt::KeepAspectRatio);
      renderer.render(&painter, QRectF(QPointF(0, 0), shape));
    }
  } else {
    const QImage picture = QImage::fromData(file.bytes, "PNG");
    if (!picture.isNull())
      painter.drawImage(0, 0, picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  return image;
}

}  // namespace

namespace {

// What the reading of the symbols' files needs from the toolkit, asked on the calling thread (the
// window's, which looks at no file for it): the icon folders and the themes to look in, the
// desktop's first.
struct SymbolSources {
  QStringList folders;
  QStringList themes;
};

SymbolSources symbolSources(std::optional<QStringList> iconFolders) {
  SymbolSources sources;
  if (iconFolders) {
    sources.folders = *iconFolders;
  } else {
    // The folders the icon theme rules name: ~/.icons, then "icons" in each data folder
    // ($XDG_DATA_HOME, $XDG_DATA_DIRS), named from their text alone. (The toolkit's own list looks
    // at each first; a folder that is not there is a theme the reading does not find.)
    sources.folders << text((SystemPaths::home() / ".icons").string());
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
      sources.folders << data + "/icons";
    sources.folders.removeDuplicates();
  }
  const QString desktop = QIcon::themeName();
  if (!desktop.isEmpty() && desktop != "hicolor") sources.themes << desktop;
  for (const QString& theme : {QString::fromLatin1(SymbolTable::theme), QStringLiteral("hicolor")}) {
    if (!sources.themes.contains(theme)) sources.themes << theme;
  }
  return sources;
}

// Lists the themes' folders and reads the file of every symbol's icon; any thread.
SymbolFileMap readSymbolFiles(const SymbolSources& sources,
                              const std::function<void(const QString&)>& listed) {
  std::vector<QString> wanted;
  for (const std::string& icon : SymbolTable::iconNames()) wanted.push_back(text(icon));
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().native());
  SymbolFileMap byIcon;
  for (const QString& theme : sources.themes) {
    std::vector<QString> missing;
    for (const QString& icon : wanted) {
      if (byIcon.count(icon) == 0) missing.push_back(icon);
    }
    if (missing.empty()) break;
    for (const auto& [icon, path] : themeFiles(sources.folders, theme, missing, listed, gate)) {
      constexpr std::size_t largestIcon = 4 << 20;
      const std::optional<std::string> bytes = gate.read(path.toStdString(), largestIcon);
      if (!bytes) continue;
      byIcon[icon] =
          SymbolFile{QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())), path.endsWith(".svg")};
    }
  }
  return byIcon;
}

// Takes the files read into use; what was drawn from the files before goes: it is drawn again
// from these.
void useSymbolFiles(SymbolFileMap byIcon) {
  SymbolFiles& files = symbolFiles();
  files.byIcon = std::move(byIcon);
  files.loaded = true;
  ++files.generation;
  QPixmapCache::clear();
}

// Waits for the thread of an earlier reading, which a new one supersedes (start-up and tests
// only: the window's thread starts a reading only where none ever ran).
void endEarlierReading() {
  SymbolFiles& files = symbolFiles();
  if (files.thread.valid()) files.thread.wait();
  files.thread = {};
  files.reading.reset();
}

// Shows the files' symbols where placeholders stood: each label showing one gets its symbol,
// whoever waited for the files is called, and, where any placeholder was handed out, every window
// is repainted (what draws symbols as it paints draws them from the files now).
void replacePlaceholders() {
  SymbolFiles& files = symbolFiles();
  std::map<qint64, Placeholder> handedOut;
  for (auto& [key, placeholder] : std::exchange(files.placeholders, {}))
    handedOut.emplace(placeholder.pixmap.cacheKey(), std::move(placeholder));
  for (QWidget* widget : handedOut.empty() ? QWidgetList() : QApplication::allWidgets()) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label) continue;
    const auto found = handedOut.find(label->pixmap().cacheKey());
    if (found == handedOut.end()) continue;
    const Placeholder& placeholder = found->second;
    label->setPixmap(symbol(placeholder.name, placeholder.size, placeholder.tint, placeholder.devicePixelRatio));
  }
  for (auto& [context, then] : std::exchange(files.waiting, {}))
    if (context) then();
  for (QWidget* window : handedOut.empty() ? QWidgetList() : QApplication::topLevelWidgets())
    if (window->isVisible()) window->update();
}

// Starts reading the files on a thread of its own; the window's thread takes them when told
// that the reading ended.
void startReading(SymbolSources sources) {
  SymbolFiles& files = symbolFiles();
  endEarlierReading();
  auto reading = std::make_shared<Reading>();
  files.reading = reading;
  QPointer<QCoreApplication> application = QCoreApplication::instance();
  files.thread = std::async(std::launch::async, [reading, application, sources = std::move(sources),
                                                 listed = files.listed] {
    SymbolFileMap read = readSymbolFiles(sources, listed);
    {
      std::lock_guard lock(reading->mutex);
      reading->read = std::move(read);
    }
    if (!application) return;
    QMetaObject::invokeMethod(
        application.data(),
        [reading] {
          SymbolFiles& files = symbolFiles();
          if (files.reading != reading) return;  // superseded
          files.reading.reset();
          std::optional<SymbolFileMap> read;
          {
            std::lock_guard lock(reading->mutex);
            read = std::move(reading->read);
          }
          useSymbolFiles(std::move(read).value_or(SymbolFileMap{}));
          replacePlaceholders();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

void loadSymbols(std::optional<QStringList> iconFolders) {
  SymbolFiles& files = symbolFiles();
  endEarlierReading();
  useSymbolFiles(readSymbolFiles(symbolSources(std::move(iconFolders)), files.listed));
  replacePlaceholders();
}

void loadSymbolsInBackground(std::optional<QStringList> iconFolders) {
  // Symbols are drawn from this reading's files: until it ends, as placeholders.
  SymbolFiles& files = symbolFiles();
  files.loaded = false;
  files.byIcon.clear();
  QPixmapCache::clear();
  startReading(symbolSources(std::move(iconFolders)));
}

void watchSymbolFolders(std::function<void(const QString& folder)> listed) {
  symbolFiles().listed = std::move(listed);
}

bool symbolsRead() {
  return symbolFiles().loaded;
}

int symbolsGeneration() {
  return symbolFiles().generation;
}

void whenSymbolsRead(QObject* context, std::function<void()> then) {
  SymbolFiles& files = symbolFiles();
  if (files.loaded) {
    then();
    return;
  }
  files.waiting.emplace_back(context, std::move(then));
  if (!files.reading) startReading(symbolSources(std::nullopt));
}

QPixmap symbol(const std::string& name, int size, const QColor& tint, qreal devicePixelRatio) {
  sizeCache();
  const QString key = QStringLiteral("ostrel-symbol:%1:%2:%3:%4")
                          .arg(text(name))
                          .arg(size)
                          .arg(tint.rgba(), 0, 16)
                          .arg(devicePixelRatio);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  SymbolFiles& symbols = symbolFiles();
  const int pixels = qMax(1, qRound(size * devicePixelRatio));
  if (!symbols.loaded) {
    // Not read yet: the window's thread neither reads the files nor waits for them. Drawn as
    // nothing of the same size (as a name no theme has), until the reading ends and the symbol
    // takes its place.
    if (!symbols.reading) startReading(symbolSources(std::nullopt));
    auto [placeholder, added] = symbols.placeholders.try_emplace(key);
    if (added) {
      QPixmap blank = QPixmap::fromImage(transparentImage(pixels));
      blank.setDevicePixelRatio(devicePixelRatio);
      placeholder->second = Placeholder{blank, name, size, tint, devicePixelRatio};
    }
    return placeholder->second.pixmap;
  }
  const SymbolFileMap& files = symbols.byIcon;
  auto found = files.find(text(SymbolTable::iconName(name)));
  if (found == files.end()) found = files.find(QString::fromLatin1(SymbolTable::fallback));
  QImage tinted = found != files.end() ? drawn(found->second, pixels) : transparentImage(pixels);
  QPainter painter(&tinted);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), tint);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(std::move(tinted));
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

namespace {

// A symbol as an icon, drawn from the symbol as it stands each time the icon is drawn: a button
// made before the symbols' files were read shows the symbol once they are. Drawn as an icon of
// the symbol's picture would be (its sizes, its look when disabled).
class SymbolIconEngine : public QIconEngine {
 public:
  SymbolIconEngine(std::string name, int size, QColor tint, qreal devicePixelRatio, int rotation)
      : name_(std::move(name)), size_(size), tint_(tint), ratio_(devicePixelRatio), rotation_(rotation) {}

  QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    QIcon(current()).paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    QSize actual = current().size();
    if (actual.width() > size.width() || actual.height() > size.height()) actual.scale(size, Qt::KeepAspectRatio);
    return actual;
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return QIcon(current()).pixmap(size, 1.0, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {current().size()}; }

 private:
  QPixmap current() const {
    QPixmap drawn = symbol(name_, size_, tint_, ratio_);
    if (rotation_ % 360 == 0) return drawn;
    QPixmap turned = drawn.transformed(QTransform().rotate(rotation_), Qt::SmoothTransformation);
    turned.setDevicePixelRatio(ratio_);
    return turned;
  }

  std::string name_;
  int size_;
  QColor tint_;
  qreal ratio_;
  int rotation_;
};

}  // namespace

QIcon symbolIcon(const std::string& name, int size, const QColor& tint, qreal devicePixelRatio, int rotation) {
  return QIcon(new SymbolIconEngine(name, size, tint, devicePixelRatio, rotation));
}

namespace {

QBrush brush(const ComponentStyle::Paint& paint, QPointF from, QPointF to) {
  if (paint.solid()) return QBrush(color(paint.from));
  QLinearGradient gradient(from, to);
  gradient.setColorAt(0, color(paint.from));
  gradient.setColorAt(1, color(paint.to));
  return QBrush(gradient);
}

QPainterPath rounded(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

void glass(QPainter& painter, const QRectF& rect, qreal radius, const ComponentStyle::Glass& style) {
  // A panel is repainted under every change inside it: its face is drawn once per size and look,
  // and copied from then on.
  sizeCache();
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QString key = QStringLiteral("ostrel-glass:%1:%2:%3:%4:%5")
                    .arg(rect.width())
                    .arg(rect.height())
                    .arg(radius)
                    .arg(ratio)
                    .arg(style.lineWidth);
  for (const Rgba& c : {style.face.from, style.face.to, style.border.from, style.border.to})
    key += QStringLiteral(":%1").arg(color(c).rgba(), 0, 16);
  QPixmap face;
  if (!QPixmapCache::find(key, &face)) {
    face = QPixmap((rect.size() * ratio).toSize());
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter into(&face);
    into.setRenderHint(QPainter::Antialiasing);
    QRectF area(QPointF(), rect.size());
    into.fillPath(rounded(area, radius), brush(style.face, area.topLeft(), area.bottomRight()));
    qreal inset = style.lineWidth / 2;
    QPen pen(brush(style.border, area.topLeft(), area.bottomLeft()), style.lineWidth, Qt::SolidLine,
             Qt::FlatCap, Qt::MiterJoin);
    into.setPen(pen);
    into.setBrush(Qt::NoBrush);
    into.drawPath(rounded(area.adjusted(inset, inset, -inset, -inset), qMax<qreal>(0, radius - inset)));
    into.end();
    QPixmapCache::insert(key, face);
  }
  painter.drawPixmap(rect.topLeft(), face);
}

namespace {
constexpr qreal glassShadowBlur = 14;
constexpr qreal glassShadowDown = 8;
}  // namespace

void glassShadow(QPainter& painter, const QRectF& rect, qreal radius, bool kept) {
  shadow(painter, rect, radius, glassShadowBlur, color(ComponentStyle::glassShadow), QPointF(0, glassShadowDown),
         kept);
}

QMarginsF glassShadowReach() {
  return {glassShadowBlur, glassShadowBlur - glassShadowDown, glassShadowBlur,
          glassShadowBlur + glassShadowDown};
}

void blur(QImage& image, qreal blur) {
  if (blur <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_Alpha8)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Three box blurs in each direction come close to a Gaussian; the boxes' width gives the
  // deviation blur / 2.
  qreal sigma = blur / 2;
  int box = std::max(1, static_cast<int>(std::lround(std::sqrt(4.0 * sigma * sigma + 1.0))));
  int half = box / 2;
  const int width = image.width();
  const int height = image.height();
  const int channels = image.format() == QImage::Format_Alpha8 ? 1 : 4;
  std::vector<uchar> line(static_cast<std::size_t>(std::max(width, height)));
  // One channel along one line of `count` pixels, `step` bytes apart.
  auto pass = [&](uchar* first, int count, qsizetype step) {
    for (int i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = first[i * step];
    int sum = 0;
    for (int i = 0; i <= half && i < count; ++i) sum += line[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
      first[i * step] = static_cast<uchar>(sum / (2 * half + 1));
      int leaving = i - half;
      int entering = i + half + 1;
      if (leaving >= 0) sum -= line[static_cast<std::size_t>(leaving)];
      if (entering < count) sum += line[static_cast<std::size_t>(entering)];
    }
  };
  uchar* bytes = image.bits();
  const qsizetype stride = image.bytesPerLine();
  for (int round = 0; round < 3; ++round) {
    for (int channel = 0; channel < channels; ++channel) {
      for (int y = 0; y < height; ++y) pass(bytes + y * stride + channel, width, channels);
      for (int x = 0; x < width; ++x) pass(bytes + x * channels + channel, height, stride);
    }
  }
}

void shadow(QPainter& painter, const QRectF& rect, qreal radius, qreal blur, const QColor& fill,
            QPointF offset, bool kept) {
  if (rect.isEmpty() || fill.alpha() == 0) return;
  // The blurred shape of a rectangle just large enough for the corners: each corner fills `side`
  // pixels; one pixel between them stands for the straight edges, stretched to any size.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int reach = static_cast<int>(std::ceil(blur));
  const int corner = static_cast<int>(std::ceil(radius)) + reach;
  const int side = corner + reach;
  const QString key =
      QStringLiteral("ostrel-shadow:%1:%2:%3:%4").arg(radius).arg(blur).arg(fill.rgba()).arg(ratio);
  QPixmap slices;
  if (!QPixmapCache::find(key, &slices)) {
    int size = 2 * side + 1;
    QImage image(QSize(size, size) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter shape(&image);
      shape.setRenderHint(QPainter::Antialiasing);
      shape.scale(ratio, ratio);
      shape.fillPath(rounded(QRectF(reach, reach, size - 2 * reach, size - 2 * reach), radius), fill);
    }
    Paint::blur(image, blur * ratio);
    slices = QPixmap::fromImage(image);
    QPixmapCache::insert(key, slices);
  }
  QRectF area = rect.translated(offset).adjusted(-reach, -reach, reach, reach);
  // The slices stretched over `target`, drawn with `into`: each pixel comes from one slice.
  const auto assemble = [&](QPainter& into, const QRectF& target) {
    const qreal s = side;
    const qreal middleWidth = target.width() - 2 * s;
    const qreal middleHeight = target.height() - 2 * s;
    if (middleWidth < 0 || middleHeight < 0) {
      into.drawPixmap(target, slices, QRectF(QPointF(), slices.size()));
    } else {
      auto source = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(x * ratio, y * ratio, w * ratio, h * ratio);
      };
      const qreal columns[3][2] = {{0, s}, {s, 1}, {s + 1, s}};
      // Within the target, from its top left corner.
      const qreal targetX[3][2] = {{0, s}, {s, middleWidth}, {target.width() - s, s}};
      const qreal targetY[3][2] = {{0, s}, {s, middleHeight}, {target.height() - s, s}};
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
          into.drawPixmap(QRectF(target.left() + targetX[column][0], target.top() + targetY[row][0],
                                 targetX[column][1], targetY[row][1]),
                          slices,
                          source(columns[column][0], columns[row][0], columns[column][1], columns[row][1]));
        }
      }
    }
  };
  if (!kept) {
    assemble(painter, area);
    return;
  }
  // The shadow of this size, put together from the slices once and copied from then on.
  const QString sized = key + QStringLiteral(":%1x%2").arg(area.width()).arg(area.height());
  QPixmap whole;
  if (!QPixmapCache::find(sized, &whole)) {
    whole = QPixmap((area.size() * ratio).toSize());
    whole.setDevicePixelRatio(ratio);
    whole.fill(Qt::transparent);
    QPainter into(&whole);
    assemble(into, QRectF(QPointF(), area.size()));
    into.end();
    QPixmapCache::insert(sized, whole);
  }
  painter.drawPixmap(area.topLeft(), whole);
}

void focusRing(QPainter& painter, const QRectF& rect, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color(Palette::accent), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rounded(rect.adjusted(1, 1, -1, -1), qMax<qreal>(0, radius - 1)));
  painter.restore();
}

void softCircle(QPainter& painter, QPointF centre, qreal radius, qreal blur, const QColor& fill) {
  painter.save();
  painter.setPen(Qt::NoPen);
  if (blur <= 0) {
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
    return;
  }
  // A blurred edge falls off like the normal distribution with sigma blur / 2: these are its
  // shares at -2, -1, 0, 1 and 2 sigma from the edge.
  qreal outer = radius + blur;
  QRadialGradient gradient(centre, outer);
  auto stop = [&](qreal at, float share) {
    QColor shade = fill;
    shade.setAlphaF(fill.alphaF() * share);
    gradient.setColorAt(qBound<qreal>(0, at / outer, 1), shade);
  };
  stop(0, 1.0f);
  stop(radius - blur, 0.977f);
  stop(radius - blur / 2, 0.841f);
  stop(radius, 0.5f);
  stop(radius + blur / 2, 0.159f);
  stop(outer, 0.0f);
  painter.setBrush(gradient);
  painter.drawEllipse(centre, outer, outer);
  painter.restore();
}

void backdrop(QPainter& painter, const QRectF& rect, bool glow, const Rgba& tint) {
  painter.save();
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  const auto& stops = ComponentStyle::backdropStops;
  for (std::size_t i = 0; i < stops.size(); ++i)
    gradient.setColorAt(static_cast<qreal>(i) / 2.0, color(stops[i]));
  painter.fillRect(rect, gradient);
  if (glow) {
    QPointF centre(rect.center().x(), rect.top() + rect.height() * 0.22);
    QRadialGradient radial(centre, 420);
    QColor start = color(tint);
    start.setAlphaF(0.35f);
    QColor end = start;
    end.setAlphaF(0);
    radial.setColorAt(10.0 / 420.0, start);
    radial.setColorAt(1, end);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.fillRect(rect, radial);
  }
  painter.restore();
}

void copyPicture(QPainter& painter, const QRegion& region, const QPixmap& picture, QPointF at) {
  const qreal ratio = picture.devicePixelRatio();
  const QRectF covered(at, picture.deviceIndependentSize());
  for (const QRect& area : region) {
    const QRectF part = covered.intersected(QRectF(area));
    if (part.isEmpty()) continue;
    painter.setClipRect(area);
    painter.drawPixmap(part, picture, QRectF((part.topLeft() - at) * ratio, part.size() * ratio));
  }
  painter.setClipping(false);
}

struct BackdropPicture::State {
  struct Look {
    QSize pixels;
    qreal ratio = 1;
    bool glow = false;
    Rgba tint;
    bool operator==(const Look&) const = default;
  };
  QPixmap picture;
  std::optional<Look> drawn;   // what `picture` shows
  std::optional<Look> wanted;  // the look last painted without a picture of it
  bool making = false;         // a picture is being made on another thread

  // Makes the wanted picture into an image (which any thread may paint) on a thread of the
  // backdrops' own and hands it over through the application's event queue. Not on the global
  // pool: Qt's raster engine hands pieces of large fills to that pool and the window's thread
  // waits for them, so a picture there would hold the window up. One is made at a time: a window
  // resized by dragging asks for many sizes, and only the last is wanted when one ends.
  static void make(const std::shared_ptr<State>& state) {
    static QThreadPool* const makers = [] {
      auto* pool = new QThreadPool;  // never destroyed: its thread ends after a while idle
      pool->setMaxThreadCount(1);
      return pool;
    }();
    const Look look = *state->wanted;
    state->making = true;
    std::weak_ptr<State> owner = state;
    makers->start([owner, look] {
      QImage image(look.pixels, QImage::Format_RGB32);
      image.setDevicePixelRatio(look.ratio);
      {
        QPainter into(&image);
        backdrop(into, QRectF(QPointF(0, 0), QSizeF(look.pixels) / look.ratio), look.glow, look.tint);
      }
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [owner, look, image = std::move(image)]() mutable {
            const auto state = owner.lock();
            if (!state) return;  // its backdrop went
            state->making = false;
            if (state->wanted == look) {
              state->picture = QPixmap::fromImage(std::move(image));
              state->drawn = look;
              state->wanted.reset();
            } else if (state->wanted) {
              make(state);
            }
          },
          Qt::QueuedConnection);
    });
  }
};

BackdropPicture::BackdropPicture() : state_(std::make_shared<State>()) {}

BackdropPicture::~BackdropPicture() = default;

bool BackdropPicture::copies(QSize pixels, qreal ratio, bool glow, const Rgba& tint) const {
  return state_->drawn == State::Look{pixels, ratio, glow, tint};
}

void BackdropPicture::paint(QWidget& widget, const QRegion& region, bool glow, const Rgba& tint) {
  const qreal ratio = widget.devicePixelRatioF();
  const State::Look look{widget.size() * ratio, ratio, glow, tint};
  QPainter painter(&widget);
  if (state_->drawn == look) {
    copyPicture(painter, region, state_->picture);
    return;
  }
  // Drawn here for the region alone, each of its rectangles under a clip of its own (see
  // copyPicture()), from the same gradients the picture holds.
  const QRectF whole(widget.rect());
  for (const QRect& area : region) {
    painter.setClipRect(area);
    backdrop(painter, whole, glow, tint);
  }
  painter.setClipping(false);
  if (look.pixels.isEmpty()) return;
  state_->wanted = look;
  if (!state_->making) State::make(state_);
}

void iconTile(QPainter& painter, const QRectF& rect, const std::string& symbolName, const Rgba& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  qreal size = rect.width();
  QPainterPath path = rounded(rect, size * 0.28);
  QLinearGradient face(rect.topLeft(), rect.bottomRight());
  face.setColorAt(0, color(tint));
  face.setColorAt(1, color(tint.withAlpha(0.55)));
  painter.fillPath(path, face);
  QLinearGradient gloss(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
  gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.35f));
  gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
  painter.fillPath(path, gloss);
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 0.8));
  painter.drawPath(rounded(rect.adjusted(0.4, 0.4, -0.4, -0.4), size * 0.28));
  int glyph = qMax(1, qRound(size * 0.44));
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QRectF target(rect.center().x() - glyph / 2.0, rect.center().y() - glyph / 2.0, glyph, glyph);
  // The symbol's shadow: black 0.25, blur 1, 1 down.
  const QString key =
      QStringLiteral("ostrel-symbol-shadow:%1:%2:%3").arg(text(symbolName)).arg(glyph).arg(ratio);
  QPixmap shadowed;
  if (!QPixmapCache::find(key, &shadowed)) {
    QImage shade = symbol(symbolName, glyph, QColor::fromRgbF(0, 0, 0, 0.25f), ratio).toImage();
    shade.setDevicePixelRatio(1.0);  // drawn pixel for pixel into the padded image
    QImage padded(shade.size() + QSize(4, 4) * ratio, QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    {
      QPainter into(&padded);
      into.drawImage(QPointF(2 * ratio, 2 * ratio), shade);
    }
    blur(padded, ratio);
    shadowed = QPixmap::fromImage(padded);
    shadowed.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, shadowed);
  }
  painter.drawPixmap(target.topLeft() + QPointF(-2, -1), shadowed);
  painter.drawPixmap(target.toRect(), symbol(symbolName, glyph, Qt::white, ratio));
  painter.restore();
}

void iconTileShadow(QPainter& painter, const QRectF& rect, const Rgba& tint) {
  qreal size = rect.width();
  shadow(painter, rect, size * 0.28, size * 0.18, color(tint.withAlpha(0.45)), QPointF(0, size * 0.08));
}

QMarginsF iconTileShadowReach(qreal size) {
  qreal blur = std::ceil(size * 0.18);
  qreal down = size * 0.08;
  return {blur, blur - down, blur, blur + down};
}

void darkScheme(QWidget& widget) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1e));
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Base, QColor(0x2c, 0x2c, 0x2e));
  palette.setColor(QPalette::AlternateBase, QColor(0x3a, 0x3a, 0x3c));
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x2c, 0x2e));
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::Highlight, color(Palette::accent));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 100));
  widget.setPalette(palette);
}

}  // namespace ostrel::Paint
