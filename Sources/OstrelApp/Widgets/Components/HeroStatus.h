#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>

namespace ostrel {

class AnimatedValue;

// The hero block of a page: a glowing disc with a symbol, a progress ring or spinner, and a title
// and subtitle under it. A present progress always wins over the spinner. Shortly after it is
// first shown its halo starts breathing (0.96 to 1.06 and back, 2.4 s each way) and the spinner
// turns once every 1.2 s; with reduce motion (or in the preview image) the halo stays at 1.06 and
// the spinner stands still. A new progress moves the ring there over 0.4 s, at once likewise.
// Breathing and turning repaint only the halo's square: the halo is drawn over the background, the
// rest of the emblem is copied from a picture made once per colour and symbol, and a breath is
// repainted only once the halo's edge has moved by a visible step.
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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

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
  double halo_ = 0.96;
  double paintedHalo_ = 0;  // the halo's scale as last painted
  QPixmap emblem_;          // the track circle, the disc and its symbol, made for the current look
  QString emblemKey_;
  double turn_ = 0;  // degrees clockwise
  void breathe();
  QTimer breathing_;
  QElapsedTimer breathClock_;
  QVariantAnimation spin_;
};

}  // namespace ostrel
