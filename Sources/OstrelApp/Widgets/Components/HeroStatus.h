#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

#include <map>
#include <optional>
#include <string>

namespace ostrel {

class AnimatedValue;

// The hero block of a page: a glowing disc with a symbol, a progress ring or spinner, and a title
// and subtitle under it. A present progress always wins over the spinner. Shortly after it is
// first shown its halo starts breathing (0.96 to 1.06 and back, 2.4 s each way) and the spinner
// turns once every 1.2 s; with reduce motion (or in the preview image) the halo stays at 1.06 and
// the spinner stands still. A new progress moves the ring there over 0.4 s, at once likewise.
// Both stop while the emblem is hidden (its page not shown, its window hidden or minimised) and go
// on when it is shown again. A breath repaints only the band its edge crossed, once the edge has
// moved by a whole pixel, and the emblem wakes only for those steps; turning repaints the halo's
// square. The rest of the emblem is copied from a picture made once per colour and symbol.
class HeroStatus : public QWidget {
  Q_OBJECT
 public:
  HeroStatus(std::string symbol, Rgba color, QString title, QString subtitle, std::optional<double> progress,
             bool spinning, QWidget* parent = nullptr);
  // Takes a new progress: from one progress to another the ring moves over 0.4 s; gaining or
  // losing the progress swaps the ring for the spinner (or nothing) at once.
  void setProgress(std::optional<double> progress);
  // Takes the whole state anew (a page whose work changes keeps its hero): the progress as
  // setProgress takes it, the rest at once.
  void set(std::string symbol, Rgba color, QString title, QString subtitle, std::optional<double> progress,
           bool spinning);
  const std::string& symbolName() const { return symbol_; }
  // The share of the circle the ring covers as drawn now: at least 0.02 with a progress, 0.28
  // spinning, else 0.
  double ringShare() const;
  double haloScale() const { return halo_; }
  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  bool moving() const;
  // The square the halo, the ring and the disc are drawn in: all that breathing or turning repaints.
  QRect haloSquare() const;
  // The band between the halo's edges at two scales, with their antialiasing: what a breath
  // from one to the other repaints, as a few dozen rectangles.
  QRegion haloBand(double from, double to) const;

  // One step of the breath `nowMs` into it, with the halo drawn at the scale `drawn`: the scale to
  // draw now (none while the edge has moved less than a visible step) and the milliseconds until
  // the edge will have moved a step again.
  struct BreathStep {
    std::optional<double> scale;
    qint64 waitMs = 0;
  };
  static BreathStep breathStep(qint64 nowMs, double drawn);

  // 480 wide where there is room, as narrow as 360 where there is not: the title then takes a
  // smaller size until it fits, and the subtitle wraps onto as many lines as it needs.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string symbol_;
  Rgba color_;
  QString title_;
  QString subtitle_;
  std::optional<double> progress_;
  bool spinning_;
  void startPulse();
  void followSpin();
  bool pulseScheduled_ = false;
  bool pulse_ = false;
  AnimatedValue* drawnProgress_;
  double halo_ = 0.96;  // the halo's scale as drawn
  QPixmap emblem_;      // the track circle, the disc and its symbol, made for the current look
  QString emblemKey_;
  // The halo's disc at each radius it has been drawn with (to the nearest half pixel), for the
  // colour, pixel ratio and centre in discsKey_: a breath passes the same twenty radii again and
  // again, and copying a picture costs far less than filling an antialiased ellipse.
  std::map<int, QPixmap> discs_;
  QString discsKey_;
  double turn_ = 0;  // degrees clockwise
  void breathe();
  void resumeBreathing();
  // Whether it can be seen: shown, in a window neither minimised nor hidden by the window system.
  bool seen() const;
  void followSight();
  void watchWindow();
  QPointer<QWidget> watchedWindow_;
  QPointer<QWindow> watchedHandle_;
  QTimer breathing_;  // wakes for the breath's next visible step
  QElapsedTimer breathClock_;
  QVariantAnimation spin_;
};

}  // namespace ostrel
