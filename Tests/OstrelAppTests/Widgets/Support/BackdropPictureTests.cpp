#include "OstrelApp/Widgets/Support/Paint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace ostrel::testing {
namespace {

// A widget that paints its backdrop as the main window and the popover do.
class BackdropWidget : public QWidget {
 public:
  Paint::BackdropPicture picture;
  bool glow = true;
  Rgba tint = Palette::orange;

  bool copies() const { return picture.copies(size() * devicePixelRatioF(), devicePixelRatioF(), glow, tint); }

 protected:
  void paintEvent(QPaintEvent* event) override { picture.paint(*this, event->region(), glow, tint); }
};

// The backdrop of the widget's look as one picture of its size.
QImage expected(const BackdropWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  QPainter painter(&image);
  Paint::backdrop(painter, QRectF(image.rect()), widget.glow, widget.tint);
  return image;
}

// The largest difference of a colour channel between two images of one size.
int difference(const QImage& a, const QImage& b) {
  const QImage left = a.convertToFormat(QImage::Format_RGB32), right = b.convertToFormat(QImage::Format_RGB32);
  if (left.size() != right.size()) return 255;
  int most = 0;
  for (int y = 0; y < left.height(); ++y)
    for (int x = 0; x < left.width(); ++x) {
      const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q))});
    }
  return most;
}

// Turns of the event loop until the widget's paints copy the picture of its present look; false
// when that never comes (a bound that only keeps a broken build from hanging).
bool pictureArrives(const BackdropWidget& widget) {
  const QDeadlineTimer bound(60'000);
  while (!widget.copies() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return widget.copies();
}

// A window's first drawing, a new size and a new look are drawn straight from the gradients: the
// window's thread makes no picture, and what it draws is what the picture would show. The picture
// is made elsewhere and taken from the event queue; asked for again before it came (a window
// dragged to another size), only the last size's is kept.
TEST(BackdropPicture, TheWindowsThreadDrawsTheBackdropWhileItsPictureIsMadeElsewhere) {
  BackdropWidget widget;
  widget.resize(300, 200);
  EXPECT_LE(difference(widget.grab().toImage(), expected(widget)), 2) << "drawn straight";
  EXPECT_FALSE(widget.copies()) << "no picture made within the paint";
  ASSERT_TRUE(pictureArrives(widget));
  EXPECT_LE(difference(widget.grab().toImage(), expected(widget)), 2) << "copied from the picture";
  EXPECT_LE(difference(widget.grab(QRect(40, 30, 90, 50)).toImage(), expected(widget).copy(40, 30, 90, 50)), 2)
      << "a part alone";

  widget.tint = Palette::green;
  EXPECT_FALSE(widget.copies());
  EXPECT_LE(difference(widget.grab().toImage(), expected(widget)), 2) << "a new look, drawn straight";
  ASSERT_TRUE(pictureArrives(widget));

  widget.resize(320, 200);
  widget.grab();
  widget.resize(340, 210);
  EXPECT_LE(difference(widget.grab().toImage(), expected(widget)), 2) << "a second size before the first came";
  ASSERT_TRUE(pictureArrives(widget));
  EXPECT_FALSE(widget.picture.copies(QSize(320, 200) * widget.devicePixelRatioF(), widget.devicePixelRatioF(),
                                     widget.glow, widget.tint));
  EXPECT_LE(difference(widget.grab().toImage(), expected(widget)), 2);
}

}  // namespace
}  // namespace ostrel::testing
