#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QWidget>

namespace ostrel {

// The full-window background: a violet-blue to blue-green gradient with an optional glow.
class WindowBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit WindowBackdrop(QWidget* parent = nullptr);
  void set(bool glow, const Rgba& tint);
  bool glow() const { return glow_; }
  const Rgba& tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool glow_ = false;
  Rgba tint_;
};

}  // namespace ostrel
