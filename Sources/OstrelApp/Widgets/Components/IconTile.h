#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QWidget>

#include <string>

namespace ostrel {

// A rounded square tile with a white symbol on a gradient of its colour.
class IconTile : public QWidget {
  Q_OBJECT
 public:
  IconTile(std::string symbol, Rgba color, int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  Rgba color_;
};

}  // namespace ostrel
