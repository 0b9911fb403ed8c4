#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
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

}  // namespace ostrel::testing
