#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Components/RingShadow.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class AnimatedValue;

// A 270° arc gauge for one reading; its colour follows the value through the given colours. A new
// reading moves the arc there over 0.6 s (at once with reduce motion or in the preview image); a
// reading that would move the arc by less than can be seen leaves it, and the gauge, as drawn.
// Its glow (blur 18) reaches past its edges: it casts it as a halo.
class RingGauge : public QWidget {
  Q_OBJECT
 public:
  RingGauge(std::optional<double> value, std::string text, std::optional<std::string> caption, int size,
            std::vector<Rgba> colors, QWidget* parent = nullptr);
  // Takes a new reading and its centre text. The colour, the text and the accessibility value
  // change at once; the arc moves from the reading drawn now when both are finite, and appears
  // or goes at once otherwise.
  void setValue(std::optional<double> value, std::string text);
  void setCaption(std::optional<std::string> caption);
  // The reading the arc is drawn at now (clamped to 0…1; 0 without a finite reading).
  double drawnValue() const;
  bool moving() const;
  Rgba color() const;
  // The centre text as drawn: the given text, or "—" without a finite value.
  std::string shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool finite() const;
  void describe();
  void paintHalo(QPainter& painter) const;
  const QImage& arcLayer(double sweep, qreal ratio);

  // The fonts the centre text and the caption are drawn in, for the texts and font they fit.
  struct Fit {
    std::string shownText;
    std::optional<std::string> shownCaption;
    qreal width = 0;
    QFont base;
    QFont textFont;
    QFont captionFont;
    QString caption;  // the caption as drawn: shortened when even the least size leaves it too wide
  };
  const Fit& fit(const QFont& font);

  std::optional<double> value_;
  std::string text_;
  std::optional<std::string> caption_;
  std::vector<Rgba> colors_;
  AnimatedValue* drawn_;
  QImage layer_;  // the arc over its shadow as last drawn, for this sweep, tint and size
  double layerSweep_ = 0;
  QRgb layerTint_ = 0;
  qreal layerSize_ = 0;
  bool layerMoving_ = false;  // its shadow taken from `shadow_`, as while the arc moves
  RingShadow shadow_;
  std::optional<Fit> fit_;
};

}  // namespace ostrel
