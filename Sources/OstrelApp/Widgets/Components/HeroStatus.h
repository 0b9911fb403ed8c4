#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QWidget>

#include <optional>
#include <string>

namespace ostrel {

// The hero block of a page: a glowing disc with a symbol, a progress ring or spinner, and a title
// and subtitle under it. A present progress always wins over the spinner.
class HeroStatus : public QWidget {
  Q_OBJECT
 public:
  HeroStatus(std::string symbol, Rgba color, QString title, QString subtitle, std::optional<double> progress,
             bool spinning, QWidget* parent = nullptr);
  // The share of the circle the ring covers: at least 0.02 with a progress, 0.28 spinning, else 0.
  double ringShare() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  Rgba color_;
  QString title_;
  QString subtitle_;
  std::optional<double> progress_;
  bool spinning_;
};

}  // namespace ostrel
