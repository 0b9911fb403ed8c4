#pragma once

#include "OstrelApp/Models/Components/ComponentStyle.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

namespace ostrel {

// The translucent rounded panel behind cards and list blocks, with its drop shadow (black 0.25,
// blur 14, 8 down) cast on what lies under it. It adds no padding: callers give their layout its
// margins. It hosts the halos of what it holds (a tile's shadow, a gauge's glow).
class GlassPanel : public QWidget {
  Q_OBJECT
 public:
  explicit GlassPanel(qreal radius = 16, bool highlighted = false, QWidget* parent = nullptr);
  void setHighlighted(bool highlighted);
  bool highlighted() const { return highlighted_; }
  // Draws the keyboard focus ring round the panel (for a field inside it that has the focus).
  void setFocusRing(bool shown);
  // How many faces the panels have drawn into their pictures since the start: each is drawn once
  // per size and look, and copied at every repaint. Their shadows make no pictures of their size.
  static int drawnPictures();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The face as last drawn, with what it was drawn for.
  struct Face {
    QSize size;
    qreal ratio = 0;
    ComponentStyle::Glass style;
    std::shared_ptr<const QPixmap> pixmap;  // shared with the panels drawn alike
  };

  qreal radius_;
  bool highlighted_;
  bool focusRing_ = false;
  Face face_;
};

// Makes `widget`, drawn as a glass panel of corner `radius`, cast the panel's drop shadow.
void castGlassShadow(QWidget& widget, qreal radius);

}  // namespace ostrel
