#include "OstrelApp/Widgets/Components/RingShadow.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <numbers>

namespace ostrel {
namespace {

constexpr double lineShare = 0.085;
constexpr double arcStart = 3 * std::numbers::pi / 4;  // the lower left, as atan2 measures it downwards

QRectF ringOf(double size) {
  const double line = size * lineShare;
  return QRectF(0, 0, size, size).adjusted(line, line, -line, -line);
}

int padOf() {
  return static_cast<int>(std::ceil(RingShadow::blur));
}

QSize fullSize(double size, double ratio) {
  const int pad = padOf();
  return (QSizeF(size + 2 * pad, size + 2 * pad) * ratio).toSize();
}

// The coverage of `path` stroked at 0.7, blurred by 8, at each pixel of the full image. Only the
// coverage is blurred, at half the pixels (a blur this wide loses nothing by it), then brought
// back to twice the size: each point mixes the two nearest half-size points on each axis, 3 to 1
// by distance.
std::vector<unsigned char> shade(double size, double ratio, const QPainterPath& path) {
  const double scale = ratio / 2;
  const int pad = padOf();
  const QSize pixels = (QSizeF(size + 2 * pad, size + 2 * pad) * scale).toSize();
  QImage coverage(pixels, QImage::Format_Alpha8);
  coverage.fill(0);
  {
    QPainter shape(&coverage);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.scale(scale, scale);
    shape.translate(pad, pad);
    shape.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.7f), size * lineShare, Qt::SolidLine, Qt::RoundCap));
  }
  Paint::blur(coverage, RingShadow::blur * scale);
  const QSize full = fullSize(size, ratio);
  struct Tap {
    int near, far;
  };
  auto taps = [](int count, int last) {
    std::vector<Tap> result(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      int source = std::min(i / 2, last);
      int other = (i % 2 == 0) ? std::max(source - 1, 0) : std::min(source + 1, last);
      result[static_cast<std::size_t>(i)] = {source, other};
    }
    return result;
  };
  const auto columns = taps(full.width(), pixels.width() - 1);
  const auto rows = taps(full.height(), pixels.height() - 1);
  std::vector<unsigned char> alpha(static_cast<std::size_t>(full.width()) * static_cast<std::size_t>(full.height()));
  for (int y = 0; y < full.height(); ++y) {
    const uchar* near = coverage.constScanLine(rows[static_cast<std::size_t>(y)].near);
    const uchar* far = coverage.constScanLine(rows[static_cast<std::size_t>(y)].far);
    unsigned char* out = alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(full.width());
    for (int x = 0; x < full.width(); ++x) {
      const Tap& tap = columns[static_cast<std::size_t>(x)];
      out[x] = static_cast<unsigned char>(
          (9 * near[tap.near] + 3 * near[tap.far] + 3 * far[tap.near] + far[tap.far] + 8) / 16);
    }
  }
  return alpha;
}

QImage tinted(QSize full, double ratio, QRgb tint, auto alphaAt) {
  QImage image(full, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < full.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < full.width(); ++x) {
      const int alpha = alphaAt(static_cast<std::size_t>(y) * static_cast<std::size_t>(full.width()) +
                                static_cast<std::size_t>(x));
      out[x] = qRgba(qRed(tint) * alpha / 255, qGreen(tint) * alpha / 255, qBlue(tint) * alpha / 255, alpha);
    }
  }
  image.setDevicePixelRatio(ratio);
  return image;
}

// The share of a blurred straight edge at `z` deviations inside it, in 1/256.
constexpr int edgeSteps = 1024;
constexpr double edgeReach = 5;
const std::array<std::uint16_t, edgeSteps + 1>& edgeTable() {
  static const auto table = [] {
    std::array<std::uint16_t, edgeSteps + 1> values{};
    for (int i = 0; i <= edgeSteps; ++i) {
      const double z = -edgeReach + 2 * edgeReach * i / edgeSteps;
      values[static_cast<std::size_t>(i)] =
          static_cast<std::uint16_t>(std::lround(256 * 0.5 * std::erfc(-z / std::numbers::sqrt2)));
    }
    return values;
  }();
  return table;
}

int edge(double z) {
  if (z <= -edgeReach) return 0;
  if (z >= edgeReach) return 256;
  return edgeTable()[static_cast<std::size_t>(std::lround((z + edgeReach) / (2 * edgeReach) * edgeSteps))];
}

}  // namespace

QPainterPath RingShadow::arc(double size, double share) {
  const QRectF ring = ringOf(size);
  QPainterPath path;
  path.arcMoveTo(ring, 225);
  path.arcTo(ring, 225, -share / 0.75 * 270);
  return path;
}

QImage RingShadow::exact(double size, double ratio, QRgb tint, double sweep) {
  const auto alpha = shade(size, ratio, arc(size, sweep));
  return tinted(fullSize(size, ratio), ratio, tint, [&](std::size_t at) { return alpha[at]; });
}

void RingShadow::prepare(double size, double ratio) {
  if (size_ == size && ratio_ == ratio) return;
  size_ = size;
  ratio_ = ratio;
  pixels_ = fullSize(size, ratio);
  QPainterPath whole;
  whole.addEllipse(ringOf(size));
  ring_ = shade(size, ratio, whole);
  const std::size_t count = static_cast<std::size_t>(pixels_.width()) * static_cast<std::size_t>(pixels_.height());
  radius_.assign(count, 0);
  angle_.assign(count, 0);
  const double pad = padOf();
  for (int y = 0; y < pixels_.height(); ++y) {
    for (int x = 0; x < pixels_.width(); ++x) {
      const double dx = (x + 0.5) / ratio - pad - size / 2;
      const double dy = (y + 0.5) / ratio - pad - size / 2;
      double angle = std::atan2(dy, dx) - arcStart;
      // The gap under the gauge is split in its middle: each half belongs to the end beside it.
      while (angle < -std::numbers::pi / 4) angle += 2 * std::numbers::pi;
      while (angle >= 7 * std::numbers::pi / 4) angle -= 2 * std::numbers::pi;
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels_.width()) +
                             static_cast<std::size_t>(x);
      radius_[at] = static_cast<float>(std::hypot(dx, dy));
      angle_[at] = static_cast<float>(angle);
    }
  }
  // Paint::blur's three boxes at half the pixels, and the 3-to-1 mix back to the full size, as one
  // deviation in the gauge's units.
  const double scale = ratio / 2;
  const double box = std::max(1.0, static_cast<double>(std::lround(std::sqrt(std::pow(blur * scale, 2) + 1.0))));
  sigma_ = std::sqrt((box * box - 1) / 4 + 0.1875) / scale;
}

QImage RingShadow::draw(double size, double ratio, QRgb tint, double sweep) {
  prepare(size, ratio);
  const double end = sweep * 2 * std::numbers::pi;
  // A round cap adds half a disc beyond each end: as much as a strip of π/4 of its radius.
  const double cap = std::numbers::pi / 4 * (size * lineShare / 2);
  return tinted(pixels_, ratio, tint, [&](std::size_t at) {
    const unsigned ring = ring_[at];
    if (ring == 0) return 0;
    const double radius = radius_[at];
    const double angle = angle_[at];
    const int inside = edge((radius * angle + cap) / sigma_) * edge((radius * (end - angle) + cap) / sigma_);
    return static_cast<int>((ring * static_cast<unsigned>(inside) + 32768) >> 16);
  });
}

}  // namespace ostrel
