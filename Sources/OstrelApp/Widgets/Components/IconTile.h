#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QWidget>

#include <string>

namespace ostrel {

// A rounded square tile with a white symbol on a gradient of its colour, casting a shadow of its
// colour under it.
class IconTile : public QWidget {
  Q_OBJECT
 public:
  IconTile(std::string symbol, Rgba color, int size, QWidget* parent = nullptr);
  void set(std::string symbol, Rgba color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  Rgba color_;
};

}  // namespace ostrel
