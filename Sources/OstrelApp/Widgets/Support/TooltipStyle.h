#pragma once

#include <QObject>
#include <QString>

class QLabel;

namespace ostrel {

// Gives every tooltip the application shows the colours of ComponentStyle::tooltip, whatever the
// desktop's theme and whichever widget asked for it. Qt draws a tooltip as a label that belongs to
// that widget: it takes its base from the theme's tooltip palette (Qt's pale yellow unless the
// theme says otherwise) and its text colour from the theme too, or from any style sheet of the
// widget and the widgets around it ("QLabel { color: white }"), so white text on pale yellow was
// what most of the windows showed. Each tooltip label gets the palette and a style sheet of its
// own, which wins over those it would inherit, as it is made; increased contrast counts from the
// next tooltip on.
//
// A widget's tooltip that is wider than a line reads well (about 80 characters) is shown wrapped
// at that measure, so never wider than the screen either: Qt wraps a plain-text tooltip only once
// it is wider than the whole screen, so a long name made a line as wide as a large screen. A word
// longer than the measure is broken anywhere, so the whole text shows.
//
// Made once, on the main thread, by the application's composition (and by tests); it watches the
// whole application while it lives.
class TooltipStyle : public QObject {
  Q_OBJECT
 public:
  explicit TooltipStyle(QObject* parent = nullptr);
  ~TooltipStyle() override;

  // Puts the colours on one tooltip label (what the watch does for every label Qt makes).
  static void apply(QLabel& tip);
  // The text a tooltip is shown with: `plain` itself while each of its lines fits the measure (or
  // when it is rich text), else the same text broken into lines that do, between words where it
  // can and anywhere in a word longer than a line (its own line breaks kept).
  static QString shown(const QString& plain);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ostrel
