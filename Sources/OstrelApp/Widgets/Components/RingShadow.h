#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRgb>

#include <vector>

namespace ostrel {

// The shadow a ring gauge's value arc casts: the arc (from the lower left, clockwise over `sweep`
// of a turn, round caps, line 0.085 of the size) in its colour at 0.7, blurred by 8, in an image
// that reaches 8 past the gauge's square on each side, premultiplied ARGB at the given pixel ratio.
//
// exact() strokes and blurs the arc for each sweep. A RingShadow blurs the whole ring once per
// size and pixel ratio and gives each sweep from it: the blur of a ring cut across at two radii
// is, a little way from the centre, the blurred ring times the blurred cut, so each point takes
// the ring's shadow there times how far it lies inside each end (as a blur spreads a straight
// edge), each end moved out by what its round cap adds. What it gives stays within a few levels
// of exact()'s, most under the arc itself; a frame costs one pass over the pixels.
class RingShadow {
 public:
  static constexpr double blur = 8;

  // The arc of a gauge of `size` from the lower left over `share` of a turn (0.75 the whole track),
  // on the ring where its line of 0.085 of the size is centred.
  static QPainterPath arc(double size, double share);

  static QImage exact(double size, double ratio, QRgb tint, double sweep);
  QImage draw(double size, double ratio, QRgb tint, double sweep);

 private:
  void prepare(double size, double ratio);

  double size_ = 0;
  double ratio_ = 0;
  QSize pixels_;
  std::vector<unsigned char> ring_;  // the whole ring's shadow coverage, per pixel
  std::vector<float> radius_;        // each pixel's distance from the centre
  std::vector<float> angle_;         // its angle clockwise from the arc's start, -1/4π…7/4π
  double sigma_ = 1;                 // the blur's deviation
};

}  // namespace ostrel
