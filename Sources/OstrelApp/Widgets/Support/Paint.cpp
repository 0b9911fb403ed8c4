#include "OstrelApp/Widgets/Support/Paint.h"

#include "OstrelApp/Models/Components/SymbolTable.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QWidget>

namespace ostrel::Paint {

QColor color(const Rgba& rgba) {
  return QColor::fromRgbF(static_cast<float>(rgba.r), static_cast<float>(rgba.g), static_cast<float>(rgba.b),
                          static_cast<float>(rgba.a));
}

QString text(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QPixmap symbol(const std::string& name, int size, const QColor& tint, qreal devicePixelRatio) {
  // Without a desktop's platform theme (offscreen, a bare window manager) Qt knows no icon
  // folders: add the system's, and draw from Adwaita whenever the desktop's theme lacks a name.
  static bool themeSet = [] {
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                           QStandardPaths::LocateDirectory)) {
      if (!paths.contains(folder)) paths << folder;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(SymbolTable::theme);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
      QIcon::setThemeName(SymbolTable::theme);
    return true;
  }();
  (void)themeSet;
  QIcon icon = QIcon::fromTheme(text(SymbolTable::iconName(name)), QIcon::fromTheme(SymbolTable::fallback));
  int pixels = qMax(1, qRound(size * devicePixelRatio));
  QPixmap source = icon.pixmap(pixels, pixels);
  QPixmap tinted(pixels, pixels);
  tinted.fill(Qt::transparent);
  QPainter painter(&tinted);
  painter.drawPixmap(0, 0, source.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), tint);
  painter.end();
  tinted.setDevicePixelRatio(devicePixelRatio);
  return tinted;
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

void glass(QPainter& painter, const QRectF& rect, qreal radius, const ComponentStyle::Glass& style,
           bool shadow) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (shadow) {
    // A soft drop shadow: black 0.25, 8 down, spread over about 14 points.
    for (int step = 0; step < 7; ++step) {
      qreal grow = 14.0 * (step + 1) / 7.0;
      QColor shade = color(ComponentStyle::glassShadow);
      shade.setAlphaF(shade.alphaF() / 7.0f * (1.0f - step / 7.0f));
      painter.fillPath(rounded(rect.translated(0, 8).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                               radius + grow / 2),
                       shade);
    }
  }
  painter.fillPath(rounded(rect, radius), brush(style.face, rect.topLeft(), rect.bottomRight()));
  qreal inset = style.lineWidth / 2;
  QPen pen(brush(style.border, rect.topLeft(), rect.bottomLeft()), style.lineWidth, Qt::SolidLine,
           Qt::FlatCap, Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rounded(rect.adjusted(inset, inset, -inset, -inset), qMax<qreal>(0, radius - inset)));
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
  QPixmap pixmap =
      symbol(symbolName, glyph, Qt::white, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
  QRectF target(rect.center().x() - glyph / 2.0, rect.center().y() - glyph / 2.0, glyph, glyph);
  painter.drawPixmap(target.toRect(), pixmap);
  painter.restore();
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
