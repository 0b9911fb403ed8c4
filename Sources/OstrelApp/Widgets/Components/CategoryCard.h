#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include "OstrelApp/Widgets/Components/PressableButton.h"

#include <optional>
#include <string>

namespace ostrel {

// A clickable glass card for one category: icon tile, a count (1 or more) or a check mark, a
// title and a status line. It lights up while hovered.
class CategoryCard : public PressableButton {
  Q_OBJECT
 public:
  CategoryCard(std::string symbol, Rgba color, QString title, QString status, Rgba statusColor,
               std::optional<long long> count, QWidget* parent = nullptr);
  // A new status line and count, the rest kept.
  void set(QString status, std::optional<long long> count);
  const QString& status() const { return status_; }
  std::optional<long long> count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF restingFace() const;

  std::string symbol_;
  Rgba color_;
  QString status_;
  Rgba statusColor_;
  std::optional<long long> count_;
};

}  // namespace ostrel
