#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::testing {

// A page drawn as the main window shows it: on the window's dark backdrop.
inline QImage grabOnBackdrop(QWidget& page) {
  QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  Paint::backdrop(painter, QRectF(image.rect()), false, Palette::clear);
  page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Writes a page's picture as "<name>.png" into the folder named by OSTREL_GRAB_DIR, when that is
// set, so that a person can look at what the tests drew; without it nothing is written.
inline void savePageGrab(const QImage& image, const std::string& name) {
  const char* folder = std::getenv("OSTREL_GRAB_DIR");
  if (folder == nullptr || *folder == '\0') return;
  std::filesystem::create_directories(folder);
  image.save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()), "PNG");
}

// The contrast ratio of two colours as the accessibility guidelines define it: 1 for the same
// colour, 21 for black on white; 4.5 is the least that body text needs.
inline double contrastRatio(QColor a, QColor b) {
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// How well a line of text reads where it is really drawn: in `image` (a grab of `top`), the colour
// met most often inside the label is what lies behind the text, and the pixel farthest from it is
// the text itself. Returns that contrast ratio, or nothing when the label shows no text or is not
// wholly in view: what a user reads is a whole line, while the strip of a line cut off by the edge
// of a scrolling list may hold no glyph at all, or only the ends of a few, depending on the font.
inline std::optional<double> drawnContrast(const QImage& image, QWidget& top, const QLabel& label) {
  if (label.text().trimmed().isEmpty()) return std::nullopt;
  if (label.rect().isEmpty() || label.visibleRegion() != QRegion(label.rect())) return std::nullopt;
  const QRect visible = label.rect();
  const double scale = image.devicePixelRatio();
  const QRect area = QRect(QPointF(QPointF(label.mapTo(&top, visible.topLeft())) * scale).toPoint(),
                           (QSizeF(visible.size()) * scale).toSize())
                         .intersected(image.rect());
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  if (counts.isEmpty()) return std::nullopt;
  QRgb behind = counts.constBegin().key();
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
    if (it.value() > counts.value(behind)) behind = it.key();
  }
  double best = 1;
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
    best = std::max(best, contrastRatio(QColor(behind), QColor(it.key())));
  }
  return best;
}

// The weakest contrast among the lines a confirmation sheet lists (the labels inside its "lines"
// box) that are wholly in view, measured in a grab of the sheet as it is shown; nothing when no
// listed line is.
inline std::optional<double> weakestListContrast(QWidget& sheet) {
  const QImage image = sheet.grab().toImage();
  std::optional<double> weakest;
  QWidget* box = sheet.findChild<QWidget*>("lines");
  if (box == nullptr) return weakest;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (auto ratio = drawnContrast(image, sheet, *label)) weakest = std::min(weakest.value_or(*ratio), *ratio);
  }
  return weakest;
}

}  // namespace ostrel::testing
