#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelKit/Model/FanReading.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace ostrel {

class Bar;

// One fan in callout size: symbol, name, speed bar and speed, with the limits as help text.
class FanRowWidget : public QWidget {
  Q_OBJECT
 public:
  explicit FanRowWidget(const FanReading& fan, QWidget* parent = nullptr);
  void set(const FanReading& fan);
  QString speedText() const;

 private:
  QLabel* symbol_;
  QLabel* name_;
  Bar* bar_;
  QLabel* speed_;
  std::optional<Rgba> symbolColor_;
};

}  // namespace ostrel
