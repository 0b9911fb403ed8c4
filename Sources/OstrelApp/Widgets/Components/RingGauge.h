#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A 270° arc gauge for one reading; its colour follows the value through the given colours.
class RingGauge : public QWidget {
  Q_OBJECT
 public:
  RingGauge(std::optional<double> value, std::string text, std::optional<std::string> caption, int size,
            std::vector<Rgba> colors, QWidget* parent = nullptr);
  Rgba color() const;
  // The centre text as drawn: the given text, or "—" without a finite value.
  std::string shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> value_;
  std::string text_;
  std::optional<std::string> caption_;
  std::vector<Rgba> colors_;
};

}  // namespace ostrel
