#pragma once

#include <QWidget>

namespace ostrel {

// The translucent rounded panel behind cards and list blocks. It adds no padding: callers give
// their layout its margins.
class GlassPanel : public QWidget {
  Q_OBJECT
 public:
  explicit GlassPanel(qreal radius = 16, bool highlighted = false, QWidget* parent = nullptr);
  void setHighlighted(bool highlighted);
  bool highlighted() const { return highlighted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
  bool highlighted_;
};

}  // namespace ostrel
