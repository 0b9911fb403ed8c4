#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QAbstractButton>

#include <optional>
#include <string>

namespace ostrel {

class AnimatedValue;

// A clickable glass card for one category: icon tile, a count (1 or more) or a check mark, a
// title and a status line. It lights up while hovered.
class CategoryCard : public QAbstractButton {
  Q_OBJECT
 public:
  CategoryCard(std::string symbol, Rgba color, QString title, QString status, Rgba statusColor,
               std::optional<long long> count, QWidget* parent = nullptr);
  bool hovered() const { return hover_; }
  // The scale it is drawn at: the hover scale times the press scale (1 with reduce motion).
  double drawnScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::string symbol_;
  Rgba color_;
  QString status_;
  Rgba statusColor_;
  std::optional<long long> count_;
  bool hover_ = false;
  AnimatedValue* hoverScale_;
  AnimatedValue* pressScale_;
};

}  // namespace ostrel
