#pragma once

#include "OstrelApp/Widgets/Support/KeptMeasure.h"

#include <QLabel>

namespace ostrel {

// A one-line label that gives way when space is tight: it asks for its whole text's width but
// takes what the layout offers, and then shortens the text with an ellipsis (at its end, or in
// the middle for paths). The whole text stays its tooltip while it is shortened.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
  // The label never gives way below its text's first `characters` characters (and the ellipsis),
  // or its whole text when that is shorter: a name stays recognisable however narrow the window.
  // 0, the default, lets it shrink to a few dots.
  void setLeastShown(int characters);
  // The text is a list of parts joined by `separator` ("2 files · changed 3d ago"): shortened, it
  // keeps as many whole parts as fit and ends in the separator and an ellipsis ("2 files · …"),
  // so that no part reads cut in a way that changes what it says; the first part alone is
  // shortened by the label's mode. Empty, the default: the text is shortened as one.
  void setSeparator(const QString& separator);
  QSize minimumSizeHint() const override;
  // The text as drawn at the label's present width.
  QString shownText() const;

 protected:
  // A label without a tooltip of its own shows its whole text as one while it is shortened.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int leastWidth(const QString& whole) const;

  QString elided(const QString& whole, int width) const;

  Qt::TextElideMode mode_;
  QString separator_;
  int leastShown_ = 0;
  mutable KeptMeasure<int> leastWidth_;
  mutable KeptMeasure<QString> shown_;  // the text as drawn at `shownWidth_`
  mutable int shownWidth_ = -1;
};

}  // namespace ostrel
