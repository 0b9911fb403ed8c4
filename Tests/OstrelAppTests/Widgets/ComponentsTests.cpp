#include "KeyboardWalk.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Components/BigRoundButton.h"
#include "OstrelApp/Widgets/Components/CategoryCard.h"
#include "OstrelApp/Widgets/Components/ClampedLabel.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GlassButton.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/HeroStatus.h"
#include "OstrelApp/Widgets/Components/LineChart.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/RingGauge.h"
#include "OstrelApp/Widgets/Components/RingShadow.h"
#include "OstrelApp/Widgets/Components/Stepper.h"
#include "OstrelApp/Widgets/Components/SwitchControl.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "PageGrabs.h"
#include "QtEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

TEST(RingGauge, WithoutAFiniteValueShowsADashAndSaysSo) {
  RingGauge nan(std::nan(""), "72%", std::string("CPU"), 120,
                {Palette::green, Palette::orange, Palette::red});
  EXPECT_EQ(nan.shownText(), "—");
  EXPECT_EQ(nan.color(), Palette::secondary);
  EXPECT_EQ(nan.accessibleDescription(), "No reading available");
  EXPECT_EQ(nan.accessibleName(), "CPU");
  RingGauge hot(0.67, "67%", std::nullopt, 120, {Palette::green, Palette::orange, Palette::red});
  EXPECT_EQ(hot.shownText(), "67%");
  EXPECT_EQ(hot.color(), Palette::red);
  RingGauge noColours(0.5, "50%", std::nullopt, 120, {});
  EXPECT_EQ(noColours.shownText(), "50%");
}

// The widget drawn alone over black.
QImage overBlack(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// A chart of two series over ten minutes, its marks every `step` degrees.
ChartModel temperatureChart(double step, std::string title) {
  ChartModel model;
  ChartModel::Series cpu{"CPU", chartSeriesColor(0), {}};
  ChartModel::Series gpu{"GPU", chartSeriesColor(1), {}};
  const double start = 1'765'800'000;
  for (int second = 0; second <= 600; second += 5) {
    cpu.points.emplace_back(start + second, 50 + 10 * std::sin(second / 30.0));
    gpu.points.emplace_back(start + second, 45 + 5 * std::cos(second / 20.0));
  }
  model.series = {cpu, gpu};
  model.yMin = 30;
  model.yMax = 70;
  for (double mark = 30; mark <= 70; mark += step) model.yTicks.push_back(mark);
  model.yTitle = std::move(title);
  model.xMin = start;
  model.xMax = start + 600;
  for (int minute = 0; minute <= 10; ++minute) model.xTicks.push_back(start + 60 * minute);
  return model;
}

// The chart keeps its labels laid out from one repaint to the next: what it draws after its model
// or its font changed is what a chart drawn afresh draws.
TEST(LineChart, DrawsWhatAFreshChartDrawsAfterItsLabelsOrFontChanged) {
  const auto drawn = [](LineChart& chart) {
    chart.resize(600, 110);
    return overBlack(chart);
  };
  const auto fresh = [&](const ChartModel& model, std::optional<QFont> font = std::nullopt) {
    LineChart chart(110);
    if (font) chart.setFont(*font);
    chart.setModel(model);
    return drawn(chart);
  };
  LineChart kept(110);
  kept.setModel(temperatureChart(10, "°C"));
  const QImage first = drawn(kept);
  EXPECT_EQ(first, fresh(temperatureChart(10, "°C")));

  const ChartModel other = temperatureChart(20, "°F");
  kept.setModel(other);
  const QImage second = drawn(kept);
  EXPECT_NE(second, first);
  EXPECT_EQ(second, fresh(other));

  QFont serif("serif");
  serif.setBold(true);
  kept.setFont(serif);
  EXPECT_EQ(drawn(kept), fresh(other, serif));
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The pages hand the chart a model at every change of the monitor: one equal to the model it
// shows draws nothing, a new one is drawn.
TEST(LineChart, AModelEqualToTheOneShownDrawsNothing) {
  LineChart chart(110);
  chart.resize(600, 110);
  chart.setModel(temperatureChart(10, "°C"));
  chart.show();
  QCoreApplication::processEvents();
  PaintCount count(chart);
  chart.setModel(temperatureChart(10, "°C"));
  QCoreApplication::processEvents();
  EXPECT_EQ(count.paints, 0);
  ChartModel later = temperatureChart(10, "°C");
  later.series[0].points.back().second += 1;
  chart.setModel(later);
  QCoreApplication::processEvents();
  EXPECT_GE(count.paints, 1) << "a changed reading is drawn";
}

// Draws the preview image's way (every change at once) while it lives.
struct PreviewScope {
  PreviewScope() { setRenderingPreview(true); }
  ~PreviewScope() { setRenderingPreview(false); }
};

TEST(RingGauge, ANewReadingMovesTheArcUnlessMotionIsReducedOrInThePreview) {
  const std::vector<Rgba> colors{Palette::green, Palette::orange, Palette::red};
  for (bool preview : {false, true}) {
    DisplaySettings::Scope still({.reduceMotion = !preview});
    std::optional<PreviewScope> previewScope;
    if (preview) previewScope.emplace();
    RingGauge gauge(0.2, "20%", std::string("CPU"), 120, colors);
    gauge.setValue(0.9, "90%");
    EXPECT_EQ(gauge.drawnValue(), 0.9) << preview;
    EXPECT_FALSE(gauge.moving()) << preview;
  }
  RingGauge gauge(0.2, "20%", std::string("CPU"), 120, colors);
  gauge.setValue(0.9, "90%");
  EXPECT_TRUE(gauge.moving());
  EXPECT_LT(gauge.drawnValue(), 0.9);
  // Colour and text follow the new reading at once; only the arc travels.
  EXPECT_EQ(gauge.color(), Palette::red);
  EXPECT_EQ(gauge.shownText(), "90%");
  EXPECT_EQ(gauge.accessibleDescription(), "90%");
  // Losing the reading takes the arc away at once, and a new one has nothing to move from.
  gauge.setValue(std::nullopt, "");
  EXPECT_FALSE(gauge.moving());
  EXPECT_EQ(gauge.drawnValue(), 0.0);
  EXPECT_EQ(gauge.shownText(), "—");
  EXPECT_EQ(gauge.accessibleDescription(), "No reading available");
  gauge.setValue(1.4, "140%");
  EXPECT_FALSE(gauge.moving());
  EXPECT_EQ(gauge.drawnValue(), 1.0);
  // A reading the arc cannot show moves nothing.
  gauge.setValue(0.5, "50%");
  ASSERT_TRUE(testing::runUntil([&] { return !gauge.moving(); }));
  gauge.setValue(0.5004, "50%");
  EXPECT_FALSE(gauge.moving());
  EXPECT_EQ(gauge.drawnValue(), 0.5);
}

// Notes the region of every paint of a widget, and what `state` (when given) said as it painted.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget& widget, std::function<double()> state = {})
      : widget_(widget), state_(std::move(state)) {
    widget.installEventFilter(this);
  }
  std::vector<QRegion> regions;
  std::vector<double> states;
  bool paintedWhole = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const QRegion region = static_cast<QPaintEvent*>(event)->region();
      regions.push_back(region);
      if (state_) states.push_back(state_());
      paintedWhole = paintedWhole || region.contains(widget_.rect());
    }
    return false;
  }

 private:
  QWidget& widget_;
  std::function<double()> state_;
};

// A reading that would move the arc's end by less than a pixel starts no move and draws nothing
// (a new centre text is still drawn); readings that creep are followed once the arc is a pixel or
// more behind, to where the last one lies.
TEST(RingGauge, AMoveOfLessThanAPixelIsNeitherAnimatedNorDrawn) {
  const std::vector<Rgba> colors{Palette::green, Palette::orange, Palette::red};
  for (int size : {64, 112, 200}) {
    SCOPED_TRACE(size);
    // One pixel of the arc's end, as a share of the track (270° along the middle of the line).
    const double pixel = 1 / (0.75 * std::numbers::pi * (size - size * 0.17));
    RingGauge gauge(0.5, "50%", std::string("CPU"), size, colors);
    PaintRecorder recorder(gauge);
    gauge.show();
    ASSERT_TRUE(testing::runUntil([&] { return recorder.paintedWhole; }));
    QCoreApplication::processEvents();
    const auto drawnNow = [&] {
      recorder.regions.clear();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      return !recorder.regions.empty();
    };
    ASSERT_FALSE(drawnNow());

    gauge.setValue(0.5 + 0.9 * pixel, "50%");
    EXPECT_FALSE(gauge.moving());
    EXPECT_EQ(gauge.drawnValue(), 0.5);
    EXPECT_FALSE(drawnNow()) << "nothing to see";
    gauge.setValue(0.5 - 0.6 * pixel, "49%");
    EXPECT_FALSE(gauge.moving());
    EXPECT_EQ(gauge.drawnValue(), 0.5);
    EXPECT_TRUE(drawnNow()) << "the new text";

    recorder.regions.clear();
    gauge.setValue(0.5 + 1.5 * pixel, "51%");
    EXPECT_TRUE(gauge.moving()) << "a pixel and a half";
    ASSERT_TRUE(testing::runUntil([&] { return !gauge.moving(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gauge.drawnValue(), 0.5 + 1.5 * pixel);
    EXPECT_FALSE(recorder.regions.empty()) << "the move was drawn";
  }
}

// A move with frames apart asks its owner to redraw only once the value has gone a visible step
// from the value last drawn: the eased start and end of a move, whose frames change less than
// that, wake no redraw; the end is always drawn.
TEST(AnimatedValue, AFrameLessThanAStepFromTheLastDrawnRedrawsNothing) {
  QWidget owner;
  AnimatedValue value(0, &owner);
  std::vector<double> drawn;
  value.onChange([&] { drawn.push_back(value.value()); });
  constexpr double step = 1.0 / 40;  // a move of 40 steps
  value.setFrameInterval(33);
  value.setMinimumStep(step);
  value.moveTo(1, 600, easeInOut());
  ASSERT_TRUE(testing::runUntil([&] { return !value.animating(); }));
  ASSERT_GE(drawn.size(), 3U) << "frames between the start and the end";
  // The end is handed over once more when the move ends.
  while (drawn.size() > 1 && drawn.back() == drawn[drawn.size() - 2]) drawn.pop_back();
  EXPECT_EQ(drawn.back(), 1.0);
  double last = 0;
  for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
    EXPECT_GE(drawn[i] - last, step) << "frame " << i << " at " << drawn[i];
    last = drawn[i];
  }
}

// The same for a gauge: the first redraw of a move shows the arc's end a pixel or more from where
// it stood, never one of the eased start's frames that move it by less.
TEST(RingGauge, AMoveIsFirstRedrawnOnceTheArcHasMovedAPixel) {
  const std::vector<Rgba> colors{Palette::green, Palette::orange, Palette::red};
  constexpr int size = 112;
  const double pixel = 1 / (0.75 * std::numbers::pi * (size - size * 0.17));
  RingGauge gauge(0.3, "30%", std::string("CPU"), size, colors);
  std::vector<double> painted;
  struct Recorder : QObject {
    RingGauge& gauge;
    std::vector<double>& painted;
    Recorder(RingGauge& g, std::vector<double>& p) : gauge(g), painted(p) { gauge.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted.push_back(gauge.drawnValue());
      return false;
    }
  } recorder(gauge, painted);
  gauge.show();
  ASSERT_TRUE(testing::runUntil([&] { return !painted.empty(); }));
  QCoreApplication::processEvents();
  painted.clear();
  // Forty pixels: a frame every 33 ms, the first few of them less than a pixel along.
  gauge.setValue(0.3 + 40 * pixel, "34%");
  ASSERT_TRUE(testing::runUntil([&] { return !gauge.moving(); }));
  QCoreApplication::processEvents();
  // The new text and colour are drawn at once, with the arc where it stood.
  std::erase(painted, 0.3);
  ASSERT_GE(painted.size(), 2U) << "the move is drawn on its way and at its end";
  EXPECT_GE(painted.front() - 0.3, pixel * (1 - 1e-9)) << painted.front();
  EXPECT_NEAR(painted.back(), 0.3 + 40 * pixel, 1e-12);
}

// The caption under the reading stands clear of the ring, whose inner edge closes in below the
// centre: "load per core" at the overview's size and at others, in both languages, with no pixel
// of it within two of the ring.
TEST(RingGauge, TheCaptionStandsClearOfTheRing) {
  for (const char* caption : {"load per core", "每核负载", "memory pressure and swap"}) {
    for (const int size : {90, 112, 140}) {
      SCOPED_TRACE(std::string(caption) + " at " + std::to_string(size));
      RingGauge gauge(std::nullopt, "", std::string(caption), size, {Palette::green});
      const QImage drawn = overBlack(gauge);
      const double inner = size / 2.0 - size * 0.085 * 1.5;
      int captionPixels = 0;
      for (int y = static_cast<int>(size * 0.56); y < size; ++y)
        for (int x = 0; x < size; ++x) {
          if (drawn.pixelColor(x, y).value() < 60) continue;  // the faint track, or nothing
          ++captionPixels;
          const double distance = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0);
          EXPECT_LT(distance, inner - 2) << "at " << x << "," << y;
        }
      EXPECT_GT(captionPixels, 20) << "the caption is drawn";
    }
  }
}

TEST(RingGauge, AFullReadingReachesTheEndOfTheTrack) {
  DisplaySettings::Scope still({.reduceMotion = true});
  RingGauge gauge(0.1, "10%", std::nullopt, 120, {Palette::green, Palette::orange, Palette::red});
  // Just short of the track's lower-right end (-40° on a ring of radius 120 / 2 - 120 × 0.085).
  const double radius = 60 - 120 * 0.085;
  const double angle = 40 * std::numbers::pi / 180;
  const QPoint nearEnd(qRound(60 + radius * std::cos(angle)), qRound(60 + radius * std::sin(angle)));
  EXPECT_LT(overBlack(gauge).pixelColor(nearEnd).redF(), 0.3);  // only the faint track
  gauge.setValue(1.0, "100%");
  EXPECT_GT(overBlack(gauge).pixelColor(nearEnd).redF(), 0.7);  // the arc's red end
}

// A moving arc's shadow is taken from the whole ring's, blurred once per size: at every size,
// pixel ratio and sweep, the arc drawn over it looks as over the shadow blurred for that sweep,
// the faint glow past the round ends included: within 16 levels of 255 at any point, and half a
// level on average.
TEST(RingShadow, FromTheBlurredRingIsTheShadowBlurredForTheSweep) {
  const QRgb tint = qRgb(255, 149, 0);
  const auto withArc = [&](QImage image, double size, double sweep) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(std::ceil(RingShadow::blur), std::ceil(RingShadow::blur));
    painter.strokePath(RingShadow::arc(size, sweep), QPen(QColor(tint), size * 0.085, Qt::SolidLine, Qt::RoundCap));
    return image;
  };
  for (const double size : {64.0, 120.0, 180.0}) {
    RingShadow shadow;  // one per gauge, kept across sizes and ratios as a gauge keeps it
    for (const double ratio : {1.0, 2.0}) {
      for (const double sweep : {0.004, 0.06, 0.3, 0.5, 0.75}) {
        SCOPED_TRACE(::testing::Message() << "size " << size << ", ratio " << ratio << ", sweep " << sweep);
        const QImage exact = withArc(RingShadow::exact(size, ratio, tint, sweep), size, sweep);
        const QImage cached = withArc(shadow.draw(size, ratio, tint, sweep), size, sweep);
        ASSERT_EQ(cached.size(), exact.size());
        EXPECT_EQ(cached.format(), QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        double total = 0;
        double shown = 0;
        for (int y = 0; y < exact.height(); ++y) {
          for (int x = 0; x < exact.width(); ++x) {
            const int a = qAlpha(exact.pixel(x, y));
            worst = std::max(worst, std::abs(a - qAlpha(cached.pixel(x, y))));
            total += std::abs(a - qAlpha(cached.pixel(x, y)));
            shown += a;
          }
        }
        EXPECT_GT(shown, 0);
        EXPECT_LE(worst, 16) << "of 255 at any point";
        EXPECT_LE(total / (static_cast<double>(exact.width()) * exact.height()), 0.5) << "on average";
      }
    }
  }
}

TEST(GlassPanel, PaintsItsFaceBrighterWhenHighlighted) {
  GlassPanel plain(16, false);
  plain.resize(120, 80);
  GlassPanel lit(16, true);
  lit.resize(120, 80);
  QImage a = plain.grab().toImage();
  QImage b = lit.grab().toImage();
  EXPECT_NE(b.pixelColor(60, 40), a.pixelColor(60, 40));
  EXPECT_NE(a.pixelColor(60, 40), a.pixelColor(0, 0));  // the face is drawn inside the rounded corner
}

// A panel's face and drop shadow lie under every repaint of what it holds: the face is drawn once
// per size, shared by panels drawn alike, and copied from then on; the shadow is put together from
// its blurred corners, so a panel that grows with its content makes no picture of it.
TEST(GlassPanel, DrawsItsFaceOncePerSizeAndItsShadowFromTheCorners) {
  QWidget window;
  Halo::host(window);
  window.resize(500, 400);
  auto* first = new GlassPanel(16, false, &window);
  auto* second = new GlassPanel(16, false, &window);
  first->setGeometry(20, 20, 331, 77);
  second->setGeometry(20, 140, 331, 77);
  auto* figure = new QLabel(QStringLiteral("1.0 GB"), first);
  figure->setGeometry(16, 16, 120, 20);
  const int before = GlassPanel::drawnPictures();
  window.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(testing::runUntil([&] { return GlassPanel::drawnPictures() > before; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(GlassPanel::drawnPictures(), before + 1) << "one face for both panels";

  PaintCount paints(*first);
  for (const char* text : {"1.1 GB", "1.2 GB", "1.3 GB"}) {
    figure->setText(QString::fromUtf8(text));
    QCoreApplication::processEvents();
  }
  EXPECT_GE(paints.paints, 1) << "the panel lies under its label";
  EXPECT_EQ(GlassPanel::drawnPictures(), before + 1);

  second->resize(331, 90);
  QCoreApplication::processEvents();
  EXPECT_EQ(GlassPanel::drawnPictures(), before + 2) << "a new size: its own face";
  // Below the grown panel, past its edge: its shadow, drawn there from the corners.
  const QImage shown = window.grab().toImage();
  EXPECT_LT(shown.pixelColor(180, 140 + 90 + 4).lightness(), shown.pixelColor(180, 140 + 90 + 30).lightness());
}

// A shadow drawn straight from its slices has the pixels of the shadow put together once and kept,
// wherever it lies and at either pixel ratio, small enough to be its corners alone or not.
TEST(Paint, AShadowDrawnFromItsSlicesIsTheKeptShadow) {
  for (const qreal ratio : {1.0, 2.0}) {
    for (const QRectF panel : {QRectF(37, 23, 331, 90), QRectF(12, 9, 30, 20)}) {
      const auto draw = [&](bool kept) {
        QImage image(QSize(420, 160) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor(40, 60, 90));
        QPainter painter(&image);
        Paint::glassShadow(painter, panel, 16, kept);
        return image;
      };
      const QImage kept = draw(true);
      EXPECT_EQ(draw(false), kept) << ratio << " " << panel.width();
      EXPECT_NE(kept.pixelColor(QPoint(panel.center().x(), panel.bottom() + 4) * ratio), QColor(40, 60, 90));
    }
  }
}

// Panels share their faces' pictures only when they look alike: panels alive together, of other
// sizes or another look, each show their own face, and a panel whose look changes (a display
// setting) shows the new one at its next paint.
TEST(GlassPanel, PanelsAliveTogetherEachShowTheirOwnFace) {
  GlassPanel tall(16, false);
  tall.resize(120, 80);
  GlassPanel flat(16, false);
  flat.resize(120, 40);
  const QImage tallImage = overBlack(tall);
  const QImage flatImage = overBlack(flat);
  EXPECT_EQ(flatImage.pixelColor(60, 20), tallImage.pixelColor(60, 40)) << "the same face";
  // The flat panel's bottom edge and rounded corner lie where the tall one's face goes on.
  EXPECT_EQ(flatImage.pixelColor(1, 39), QColor(Qt::black)) << "outside the flat panel's corner";
  EXPECT_NE(tallImage.pixelColor(1, 39), QColor(Qt::black));
  EXPECT_NE(flatImage.pixelColor(60, 39), flatImage.pixelColor(60, 20)) << "the flat panel's outline";

  const QImage before = overBlack(tall);
  {
    DisplaySettings::Scope opaque({.reduceTransparency = true});
    EXPECT_NE(overBlack(tall).pixelColor(60, 40), before.pixelColor(60, 40)) << "the solid face";
  }
  EXPECT_EQ(overBlack(tall).pixelColor(60, 40), before.pixelColor(60, 40)) << "back to the translucent face";
}

// The panel drawn alone over black: its face in the middle, and the first two rows under the
// middle of its top edge (a 1-wide outline covers only the first, a 2-wide one both).
struct PanelPixels {
  QColor face;
  QColor edge;
  QColor belowEdge;
};
PanelPixels panelPixels(bool highlighted, const DisplayOptions& display) {
  DisplaySettings::Scope scope(display);
  GlassPanel panel(16, highlighted);
  panel.resize(120, 80);
  QImage image = overBlack(panel);
  return {image.pixelColor(60, 40), image.pixelColor(60, 0), image.pixelColor(60, 1)};
}

// White at `alpha` over an opaque colour, red channel.
double whiteOver(double alpha, double red) {
  return alpha + (1 - alpha) * red;
}

TEST(GlassPanel, FollowsReduceTransparencyAndIncreasedContrast) {
  const QColor litSolid = QColor::fromRgbF(0.12f, 0.14f, 0.20f);
  auto standard = panelPixels(true, {});
  auto opaque = panelPixels(true, {.reduceTransparency = true});
  auto contrast = panelPixels(true, {.increasedContrast = true});
  // The standard face is translucent white: over black it is a neutral grey.
  EXPECT_EQ(standard.face.red(), standard.face.blue());
  // The solid face covers what lies behind it.
  EXPECT_EQ(opaque.face.rgb(), litSolid.rgb());
  EXPECT_EQ(contrast.face.rgb(), litSolid.rgb());
  // Reduce transparency keeps the gradient outline (white 0.35 at the top), 1 wide.
  EXPECT_NEAR(opaque.edge.redF(), whiteOver(0.35, litSolid.redF()), 0.02);
  EXPECT_NEAR(opaque.belowEdge.redF(), litSolid.redF(), 0.02);
  // Increased contrast: solid white 0.65, 2 wide.
  EXPECT_NEAR(contrast.edge.redF(), whiteOver(0.65, litSolid.redF()), 0.02);
  EXPECT_NEAR(contrast.belowEdge.redF(), whiteOver(0.65, litSolid.redF()), 0.02);
  // Reduce motion alone looks like the standard panel.
  auto still = panelPixels(true, {.reduceMotion = true});
  EXPECT_EQ(still.face, standard.face);
  EXPECT_EQ(still.edge, standard.edge);
}

bool anyMoving(const QObject& widget) {
  for (const auto* value : widget.findChildren<AnimatedValue*>()) {
    if (value->animating()) return true;
  }
  return false;
}

void hover(QWidget& widget) {
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(&widget, &enter);
}

TEST(PressFeedback, ButtonsMoveWhenPressedOrHoveredUnlessMotionIsReduced) {
  PillButton pill("Clean", true, Palette::accent);
  pill.resize(100, 30);
  CategoryCard card("hammer.fill", Palette::orange, "Developer caches", "2.1 GB", Palette::orange, 3);
  card.resize(220, 150);
  {
    DisplaySettings::Scope still({.reduceMotion = true});
    QTest::mousePress(&pill, Qt::LeftButton);
    EXPECT_EQ(pill.drawnScale(), 1.0);
    EXPECT_FALSE(anyMoving(pill));
    QTest::mouseRelease(&pill, Qt::LeftButton);
    hover(card);
    QTest::mousePress(&card, Qt::LeftButton);
    EXPECT_TRUE(card.hovered());
    EXPECT_EQ(card.drawnScale(), 1.0);
    EXPECT_FALSE(anyMoving(card));
    QTest::mouseRelease(&card, Qt::LeftButton);
  }
  QTest::mousePress(&pill, Qt::LeftButton);
  EXPECT_TRUE(anyMoving(pill));  // springing toward 0.96
  QTest::mouseRelease(&pill, Qt::LeftButton);
  // A pill's scale is made at its first press, and that press already springs.
  PillButton untouched("Uninstall…", false);
  untouched.resize(100, 30);
  EXPECT_EQ(untouched.drawnScale(), 1.0);
  QTest::mousePress(&untouched, Qt::LeftButton);
  EXPECT_TRUE(anyMoving(untouched));
  QTest::mouseRelease(&untouched, Qt::LeftButton);
  CategoryCard fresh("hammer.fill", Palette::orange, "Developer caches", "2.1 GB", Palette::orange, 3);
  fresh.resize(220, 150);
  hover(fresh);
  EXPECT_TRUE(anyMoving(fresh));  // easing toward 1.02
}

// A label's least width, its shortened text and a pill's size are kept between a layout's many
// questions and drawings, and follow every change of what they are measured from: a kept measure
// of an old text, font or width would cut the label or the pill's title. Each is compared with a
// fresh widget made as the changed one is.
TEST(Measures, FollowTheTextTheFontAndTheLeastShown) {
  struct Shown {
    const char* what;
    QString text;
    int pixels;  // the font's own size; 0: the window's
    int leastShown;
    int windowPixels;
    int width;  // the label's
  };
  const std::vector<Shown> steps = {
      {"the first text", "Ostrel", 0, 5, 13, 120},
      {"a longer text", "Visual Studio Code Insiders", 0, 5, 13, 120},
      {"a text shorter than the least shown", "Arc", 0, 5, 13, 120},
      {"a font of its own", "Arc", 21, 5, 13, 120},
      {"more characters always shown", "Visual Studio Code Insiders", 21, 12, 13, 120},
      {"nothing always shown", "Visual Studio Code Insiders", 21, 0, 13, 120},
      {"the window's font again", "Visual Studio Code Insiders", 0, 5, 13, 120},
      {"a larger window font", "Visual Studio Code Insiders", 0, 5, 30, 120},
      {"a wider label", "Visual Studio Code Insiders", 0, 5, 30, 400},
      {"a narrower label", "Visual Studio Code Insiders", 0, 5, 30, 90},
  };
  const auto show = [](const Shown& shown, QWidget& window, ElidedLabel& label, PillButton& pill) {
    QFont windowFont = window.font();
    windowFont.setPixelSize(shown.windowPixels);
    window.setFont(windowFont);
    QFont own = window.font();
    own.setPixelSize(shown.pixels);
    for (QWidget* widget : {static_cast<QWidget*>(&label), static_cast<QWidget*>(&pill)})
      widget->setFont(shown.pixels > 0 ? own : QFont());
    label.setText(shown.text);
    label.setLeastShown(shown.leastShown);
    label.resize(shown.width, 30);
    pill.setText(shown.text);
  };
  QWidget window;
  auto* label = new ElidedLabel(Qt::ElideRight, &window);
  auto* pill = new PillButton(QString(), false, Palette::blue, &window);
  for (const Shown& step : steps) {
    (void)label->minimumSizeHint();  // measured before the change
    (void)pill->sizeHint();
    (void)label->shownText();
    show(step, window, *label, *pill);
    QWidget freshWindow;
    auto* freshLabel = new ElidedLabel(Qt::ElideRight, &freshWindow);
    auto* freshPill = new PillButton(QString(), false, Palette::blue, &freshWindow);
    show(step, freshWindow, *freshLabel, *freshPill);
    EXPECT_EQ(label->minimumSizeHint(), freshLabel->minimumSizeHint()) << step.what;
    EXPECT_EQ(pill->sizeHint(), freshPill->sizeHint()) << step.what;
    EXPECT_EQ(label->shownText(), freshLabel->shownText()) << step.what;
  }
}

// A gauge card or chip sinks to 0.95 with what it holds while pressed, and comes back; it draws
// nothing else while hovered. With reduce motion it keeps its size.
TEST(GlassButton, APressedCardSinksWithItsLabelAndNeverLightsUp) {
  GlassButton card(18);
  auto* label = new QLabel("52°C", &card);
  label->move(20, 20);
  card.resize(180, 120);
  QImage resting = card.grab().toImage();
  hover(card);
  EXPECT_EQ(card.grab().toImage(), resting);
  QTest::mousePress(&card, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !anyMoving(card); }));
  EXPECT_NEAR(card.drawnScale(), 0.95, 1e-9);
  EXPECT_NE(card.graphicsEffect(), nullptr);  // the label is drawn scaled with the card
  QTest::mouseRelease(&card, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !anyMoving(card); }));
  EXPECT_EQ(card.drawnScale(), 1.0);
  EXPECT_EQ(card.graphicsEffect(), nullptr);
  DisplaySettings::Scope still({.reduceMotion = true});
  QTest::mousePress(&card, Qt::LeftButton);
  EXPECT_EQ(card.drawnScale(), 1.0);
  EXPECT_EQ(card.graphicsEffect(), nullptr);
  QTest::mouseRelease(&card, Qt::LeftButton);
}

TEST(SwitchControl, AClickSwitchesAndTheKnobSlidesOver) {
  SwitchControl control("Include unnamed sensors");
  control.setChecked(true);  // not shown yet: it stands on at once
  EXPECT_EQ(control.knob(), 1.0);
  control.resize(control.sizeHint());
  control.show();
  QTest::mouseClick(&control, Qt::LeftButton);
  EXPECT_FALSE(control.isChecked());
  EXPECT_TRUE(anyMoving(control));
  ASSERT_TRUE(testing::runUntil([&] { return !anyMoving(control); }));
  EXPECT_EQ(control.knob(), 0.0);
  DisplaySettings::Scope still({.reduceMotion = true});
  QTest::keyClick(&control, Qt::Key_Space);
  EXPECT_TRUE(control.isChecked());
  EXPECT_EQ(control.knob(), 1.0);
}

// The alert threshold's stepper in Fahrenheit: steps of 1.8 from 140 to 221, by its arrows or
// the up and down keys; the top is reached exactly, and a step past an end changes nothing.
TEST(Stepper, StepsWithinItsRangeByArrowOrKey) {
  Stepper stepper;
  stepper.setRange(140, 221);
  stepper.setSingleStep(1.8);
  stepper.setValue(194);
  std::vector<double> told;
  QObject::connect(&stepper, &Stepper::valueChanged, [&](double value) { told.push_back(value); });
  QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(stepper.width() / 2, 4));
  EXPECT_NEAR(stepper.value(), 195.8, 1e-9);
  QTest::keyClick(&stepper, Qt::Key_Down);
  EXPECT_NEAR(stepper.value(), 194, 1e-9);
  QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(stepper.width() / 2, stepper.height() - 4));
  EXPECT_NEAR(stepper.value(), 192.2, 1e-9);
  stepper.setValue(219.2);
  stepper.stepBy(1);
  EXPECT_EQ(stepper.value(), 221);
  stepper.stepBy(1);
  EXPECT_EQ(told.size(), 4u);  // nothing past the top
  stepper.setValueText("Threshold: 221 °F");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&stepper)->text(QAccessible::Value), "Threshold: 221 °F");
}

TEST(WindowPage, AnEmptySubtitleMakesNoLine) {
  WindowPage page("Fans", "");
  EXPECT_EQ(page.title(), "Fans");
  EXPECT_EQ(page.subtitleLabel(), nullptr);
}

TEST(HeroStatus, ProgressWinsOverTheSpinner) {
  EXPECT_DOUBLE_EQ(HeroStatus("sparkles", Palette::pink, "", "", 0.0, true).ringShare(), 0.02);
  EXPECT_DOUBLE_EQ(HeroStatus("sparkles", Palette::pink, "", "", std::nullopt, true).ringShare(), 0.28);
  EXPECT_DOUBLE_EQ(HeroStatus("sparkles", Palette::pink, "", "", std::nullopt, false).ringShare(), 0.0);
}

TEST(HeroStatus, BreathesAndSpinsOnceShownUnlessMotionIsReduced) {
  {
    DisplaySettings::Scope still({.reduceMotion = true});
    HeroStatus hero("sparkles", Palette::pink, "", "", std::nullopt, true);
    hero.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(hero.haloScale(), 1.06);  // at its end size
    EXPECT_FALSE(hero.moving());
  }
  HeroStatus hero("sparkles", Palette::pink, "", "", std::nullopt, true);
  EXPECT_EQ(hero.haloScale(), 0.96);
  EXPECT_FALSE(hero.moving());  // nothing moves before it is shown
  hero.show();
  EXPECT_TRUE(testing::runUntil([&] { return hero.moving(); })) << "once the window shows it";
}

// An idle page's breathing emblem repaints only the band its halo's edge crosses: the disc, the
// title and subtitle, and the background around the halo are left alone.
TEST(HeroStatus, BreathingRepaintsOnlyTheBandItsEdgeCrosses) {
  HeroStatus hero("sparkles", Palette::pink, "Ready", "Nothing to do", std::nullopt, false);
  hero.resize(600, 320);
  PaintRecorder recorder(hero, [&] { return hero.haloScale(); });
  hero.show();
  ASSERT_TRUE(testing::runUntil([&] { return hero.moving() && recorder.paintedWhole; }));
  const QRect square = hero.haloSquare();
  EXPECT_LT(square.width(), hero.width() / 2);
  EXPECT_LT(square.height(), hero.height() * 2 / 3);
  const QPoint centre = square.center();
  double drawn = recorder.states.back();
  recorder.regions.clear();
  recorder.states.clear();
  ASSERT_TRUE(testing::runUntil([&] { return recorder.regions.size() >= 4; }));
  for (std::size_t i = 0; i < recorder.regions.size(); ++i) {
    const QRegion& region = recorder.regions[i];
    SCOPED_TRACE(::testing::Message()
                 << region.boundingRect().x() << "," << region.boundingRect().y() << " "
                 << region.boundingRect().width() << "x" << region.boundingRect().height());
    EXPECT_TRUE(square.contains(region.boundingRect()));
    EXPECT_FALSE(region.intersects(QRect(centre - QPoint(60, 60), QSize(120, 120)))) << "the disc stays";
    qint64 area = 0;
    for (const QRect& part : region) area += qint64(part.width()) * part.height();
    // The band is the ring between the edge as last drawn and as drawn now, 2 px wider on each
    // side for the antialiased edge: 5 px for the usual step of a pixel, a fifth of the square. A
    // busy machine wakes the emblem late, the edge has moved further meanwhile, and the band
    // is wider by as much.
    const double moved = std::abs(recorder.states[i] - drawn) * 95;  // the halo's radius at scale 1
    drawn = recorder.states[i];
    EXPECT_LT(area, qint64(square.width()) * square.height() / 5 * std::max(1.0, (moved + 4) / 5));
    // Painting and flushing to the window cost by the rectangle: the band is a stack of strips,
    // not an ellipse's row-by-row outline.
    EXPECT_LE(region.rectCount(), 80);
  }
}

// Followed over a driven clock, a whole breath (in and out, 4.8 s) wakes the emblem and repaints
// it only when the halo's edge has moved a whole pixel: about 19 times, not at every frame nor at
// every half pixel, and it still goes from its smallest to its largest and back.
TEST(HeroStatus, ABreathRepaintsOncePerPixelItsEdgeMoves) {
  double drawn = 0.96;
  double largest = drawn;
  int repaints = 0;
  int wakes = 0;
  for (qint64 now = 0; now < 4800;) {
    const HeroStatus::BreathStep step = HeroStatus::breathStep(now, drawn);
    ++wakes;
    if (step.scale) {
      EXPECT_GE(std::abs(*step.scale - drawn) * 95, 1.0) << now;
      drawn = *step.scale;
      largest = std::max(largest, drawn);
      ++repaints;
    }
    ASSERT_GT(step.waitMs, 0);
    now += step.waitMs;
  }
  EXPECT_GE(repaints, 14);
  EXPECT_LE(repaints, 20);
  EXPECT_LE(wakes, repaints + 2);  // it sleeps until the next step rather than polling
  EXPECT_GT(largest, 1.05);
  EXPECT_LT(drawn, 0.98);
}

// The halo is copied from a picture of its disc made for its radius: it reaches that radius and
// no further, with the centre half a pixel in on an odd width, and a repaint cut into many
// rectangles gives the same pixels as a whole one.
TEST(HeroStatus, HaloReachesItsRadiusHoweverTheRepaintIsCut) {
  DisplaySettings::Scope still({.reduceMotion = true});  // the halo rests at its largest, 1.06 × 95
  for (int width : {600, 601}) {
    SCOPED_TRACE(width);
    HeroStatus hero("sparkles", Palette::pink, "Ready", "Nothing to do", std::nullopt, false);
    hero.resize(width, 320);
    hero.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(hero.haloScale(), 1.06);
    QImage whole(hero.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::black);
    // Without the window's own background, which is not the emblem's.
    hero.render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
    QRegion strips;
    for (int y = 0; y < hero.height(); y += 6) strips += QRect((y / 6) % 3, y, width - 4, 5) & hero.rect();
    QImage cut(hero.size(), QImage::Format_ARGB32_Premultiplied);
    cut.fill(Qt::black);
    hero.render(&cut, QPoint(), strips, QWidget::DrawChildren);
    int compared = 0;
    for (const QRect& part : strips) {
      for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x, ++compared)
          ASSERT_EQ(cut.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
      }
    }
    EXPECT_GT(compared, width * 200);
    const int centreY = 100;  // the emblem's centre lies 100 pixels from the top
    const int centreX = width / 2;
    const QRgb black = qRgb(0, 0, 0);
    for (const QPoint& inside : {QPoint(centreX, centreY - 99), QPoint(centreX - 99, centreY),
                                 QPoint(centreX + 99, centreY), QPoint(centreX, centreY + 99)})
      EXPECT_NE(whole.pixel(inside), black) << inside.x() << "," << inside.y();
    for (const QPoint& outside : {QPoint(centreX - 102, centreY),
                                  QPoint(centreX + 103, centreY), QPoint(centreX, centreY + 102)})
      EXPECT_EQ(whole.pixel(outside), black) << outside.x() << "," << outside.y();
  }
}

// Hidden, minimised or on a page that is not shown, the emblem neither breathes nor turns, so it
// wakes nothing; shown again, both go on.
TEST(HeroStatus, StopsMovingWhileItCannotBeSeen) {
  QWidget window;
  auto* pages = new QStackedWidget(&window);
  auto* hero = new HeroStatus("magnifyingglass", Palette::blue, "Scanning", "", std::nullopt, true);
  pages->addWidget(hero);
  pages->addWidget(new QWidget);
  window.resize(600, 340);
  pages->resize(600, 340);
  window.show();
  ASSERT_TRUE(testing::runUntil([&] { return hero->moving(); }));

  window.hide();
  EXPECT_FALSE(hero->moving()) << "hidden window";
  window.show();
  EXPECT_TRUE(testing::runUntil([&] { return hero->moving(); }));

  window.setWindowState(Qt::WindowMinimized);
  QCoreApplication::processEvents();
  ASSERT_TRUE(window.isMinimized());
  EXPECT_TRUE(testing::runUntil([&] { return !hero->moving(); })) << "minimised window";
  window.setWindowState(Qt::WindowNoState);
  window.show();
  EXPECT_TRUE(testing::runUntil([&] { return hero->moving(); }));

  pages->setCurrentIndex(1);
  EXPECT_FALSE(hero->moving()) << "another page shown";
  pages->setCurrentIndex(0);
  EXPECT_TRUE(testing::runUntil([&] { return hero->moving(); }));
}

TEST(HeroStatus, ANewProgressMovesTheRingUnlessMotionIsReduced) {
  {
    DisplaySettings::Scope still({.reduceMotion = true});
    HeroStatus hero("sparkles", Palette::pink, "", "", 0.1, false);
    hero.setProgress(0.6);
    EXPECT_DOUBLE_EQ(hero.ringShare(), 0.6);
    EXPECT_FALSE(hero.moving());
  }
  HeroStatus hero("sparkles", Palette::pink, "", "", 0.1, true);
  hero.setProgress(0.6);
  EXPECT_TRUE(hero.moving());
  EXPECT_LT(hero.ringShare(), 0.6);
  // Without a progress the spinner's arc is back at once; a new progress has nothing to move from.
  hero.setProgress(std::nullopt);
  EXPECT_DOUBLE_EQ(hero.ringShare(), 0.28);
  EXPECT_FALSE(hero.moving());  // not shown yet, so the spinner stands
  hero.setProgress(0.5);
  EXPECT_DOUBLE_EQ(hero.ringShare(), 0.5);
  EXPECT_FALSE(hero.moving());
}

TEST(BigRoundButton, HoverSharpensTheGlowAndDeepensTheShadow) {
  DisplaySettings::Scope still({.reduceMotion = true});
  BigRoundButton button("Clean", Palette::blue, false);
  QImage resting = overBlack(button);
  hover(button);
  EXPECT_EQ(button.hoverLook(), 1.0);  // at once: no ease with reduce motion
  EXPECT_EQ(button.drawnScale(), 1.0);
  QImage lit = overBlack(button);
  const QPoint centre(button.width() / 2, button.height() / 2);
  // Below the disc, past the glow circle's edge: the hovered shadow (0.7, blur 26) reaches further.
  const QPoint below = centre + QPoint(0, 80);
  EXPECT_GT(lit.pixelColor(below).blueF(), resting.pixelColor(below).blueF() + 0.02);
  // The disc is the colour (below the title), with the gloss whitening its upper part; nothing
  // reaches the corners.
  QColor middle = resting.pixelColor(centre + QPoint(0, 30));
  QColor top = resting.pixelColor(centre - QPoint(0, 50));
  EXPECT_GT(middle.blueF(), 0.8);
  EXPECT_LT(middle.redF(), 0.1);
  EXPECT_GT(top.redF(), middle.redF() + 0.2);
  EXPECT_EQ(resting.pixelColor(1, 1), QColor(Qt::black));
  EXPECT_EQ(lit.pixelColor(1, 1), QColor(Qt::black));
}

TEST(BigRoundButton, HoverEasesItsLookWhenMotionIsAllowed) {
  BigRoundButton button("Clean", Palette::blue, false);
  hover(button);
  EXPECT_TRUE(anyMoving(button));
  EXPECT_LT(button.hoverLook(), 1.0);
}

TEST(BigRoundButton, IgnoresClicksWhileBusy) {
  BigRoundButton idle("Clean", Palette::blue, false);
  BigRoundButton busy("Clean", Palette::blue, true);
  int idleClicks = 0, busyClicks = 0;
  QObject::connect(&idle, &QAbstractButton::clicked, [&] { ++idleClicks; });
  QObject::connect(&busy, &QAbstractButton::clicked, [&] { ++busyClicks; });
  QTest::mouseClick(&idle, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseClick(&busy, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(idleClicks, 1);
  EXPECT_EQ(busyClicks, 0);
  EXPECT_TRUE(busy.busy());
}

TEST(BigRoundButton, TheBusySpinnerTurnsOnceShownUnlessMotionIsReduced) {
  {
    DisplaySettings::Scope still({.reduceMotion = true});
    BigRoundButton busy("Clean", Palette::blue, true);
    busy.show();
    EXPECT_FALSE(busy.spinning());
  }
  BigRoundButton idle("Clean", Palette::blue, false);
  idle.show();
  EXPECT_FALSE(idle.spinning());
  BigRoundButton busy("Clean", Palette::blue, true);
  EXPECT_FALSE(busy.spinning());
  busy.show();
  EXPECT_TRUE(busy.spinning());
  busy.hide();
  EXPECT_FALSE(busy.spinning());
}

// The disk page's round Clean shows where the keyboard is, as the capsule buttons do.
TEST(BigRoundButton, TheKeyboardsRingShowsAroundTheDisc) {
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  auto* before = new PillButton("Scan again", false, Palette::blue);
  auto* clean = new BigRoundButton("Clean", Palette::pink, false);
  row->addWidget(before);
  row->addWidget(clean);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::activeWindow() == &host; }));
  const QColor accent = Paint::color(Palette::accent);
  const auto ringPixels = [&](QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() > 200 && std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
            std::abs(c.blue() - accent.blue()) < 40)
          ++count;
      }
    return count;
  };
  const int resting = ringPixels(*clean);
  before->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), clean);
  EXPECT_GT(ringPixels(*clean), resting + 200) << "a ring around the focused disc";
}

TEST(CategoryCard, ClickCallsTheActionOnce) {
  CategoryCard card("hammer.fill", Palette::orange, "Developer caches", "2.1 GB", Palette::orange, 0);
  card.resize(220, 150);
  int clicks = 0;
  QObject::connect(&card, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(10, 140));
  EXPECT_EQ(clicks, 1);
}

// A page's capsule buttons (Scan again, Clean) show where the keyboard is: the one Tab reached
// carries the accent ring, the other none.
TEST(PillButton, TheButtonTheKeyboardIsOnIsRinged) {
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  auto* scan = new PillButton("Scan again", false, Palette::blue);
  auto* clean = new PillButton("Clean", true, Palette::pink);
  row->addWidget(scan);
  row->addWidget(clean);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::activeWindow() == &host; }));
  // The pixels of the accent colour: only the ring has them.
  const auto ringPixels = [](PillButton& pill) {
    const QImage image = pill.grab().toImage();
    const QColor accent = Paint::color(Palette::accent);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() > 200 && std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
            std::abs(c.blue() - accent.blue()) < 40)
          ++count;
      }
    }
    return count;
  };
  host.grab();  // drawn once before the keyboard is used, as on screen
  scan->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(scan, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), clean);
  EXPECT_GT(ringPixels(*clean), clean->width()) << "a ring around the focused button";
  EXPECT_EQ(ringPixels(*scan), 0);
  QTest::keyClick(clean, Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), scan);
  EXPECT_GT(ringPixels(*scan), scan->width());
  EXPECT_EQ(ringPixels(*clean), 0);
}

TEST(ConfirmSheet, EscapeCancelsReturnConfirmsAndNeitherCloses) {
  int confirmed = 0, cancelled = 0;
  ConfirmSheet sheet(
      {"Clean 2.1 GB?", "Removes caches.", true, "What will be removed", {"a", "a"}, "Logged.", "Clean"},
      [&] { ++confirmed; }, [&] { ++cancelled; }, false);
  sheet.show();
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(sheet.isVisible());
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_EQ(confirmed, 1);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(sheet.confirmButton()->property("destructive").toBool());
  EXPECT_EQ(sheet.confirmButton()->text(), "Clean");
  EXPECT_NE(sheet.findChild<QScrollArea*>("linesScroll"), nullptr);

}

// A sheet opens over the middle of its window and inside the screen with a frame drawn around it,
// whatever its title's length: also over a window partly off the screen.
TEST(ConfirmSheet, OpensOverItsWindowInsideTheScreen) {
  QWidget window;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const std::string name(180, 'n');
  for (const QRect& at : {QRect(screen.x() + 100, screen.y() + 80, 600, 440), QRect(screen.x() - 300, 200, 600, 440)}) {
    SCOPED_TRACE(at.x());
    window.setGeometry(at);
    window.show();
    ConfirmSheet* sheet = ConfirmSheet::present(
        {"Uninstall " + name + "?", "Moves " + name + " and its files to the Trash.", true, "What will be removed",
         {"/opt/" + name, "~/.config/" + name}, "Logged.", "Uninstall"},
        [] {}, &window);
    ASSERT_TRUE(testing::runUntil([&] { return sheet->isVisible(); }));
    QApplication::processEvents();
    // With the frame drawn around it (Qt's offscreen screen draws a thin one).
    const QRect placed = sheet->frameGeometry();
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                         << placed.height();
    if (at.x() >= screen.x()) {
      EXPECT_EQ(placed.center().x(), window.geometry().center().x());
    }
    // The title wraps inside the name and ends in an ellipsis, whole in its tooltip.
    auto* title = sheet->findChild<ClampedLabel*>("title");
    ASSERT_NE(title, nullptr);
    const QStringList shown = title->shownLines(title->contentsRect().width());
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
    EXPECT_EQ(title->toolTip(), title->text());
    EXPECT_LE(sheet->width(), 480);
    sheet->cancelButton()->click();
  }
}

// By keyboard alone: the sheet opens with the focus on its confirming button, Tab reaches a list
// too long for its box and both buttons, and each of them shows that the focus is there, the red
// and the blue confirming button alike. Space presses the button the focus is on, Return the
// confirming one from elsewhere, Escape cancels. A list that fits is no Tab stop.
TEST(ConfirmSheet, TheKeyboardReachesEveryControlAndSeesWhereItIs) {
  std::vector<std::string> lines;
  for (int n = 0; n < 40; ++n) lines.push_back("~/Library/Caches/item-" + std::to_string(n));
  for (bool destructive : {true, false}) {
    SCOPED_TRACE(destructive ? "red" : "blue");
    int confirmed = 0, cancelled = 0;
    ConfirmSheet sheet({"Clean 2.1 GB?", "Removes caches.", destructive, "What will be removed", lines, "Logged.",
                        "Clean"},
                       [&] { ++confirmed; }, [&] { ++cancelled; }, false);
    ASSERT_TRUE(testing::showActive(sheet));
    auto* scroll = sheet.findChild<QScrollArea*>("linesScroll");
    ASSERT_NE(scroll, nullptr);
    QPushButton* confirm = sheet.confirmButton();
    QPushButton* cancel = sheet.cancelButton();
    EXPECT_EQ(QApplication::focusWidget(), confirm) << "the sheet opens on the button Return presses";
    EXPECT_EQ(testing::tabStops(), (std::vector<QWidget*>{confirm, scroll, cancel}));
    EXPECT_TRUE(testing::focusShows(sheet, *confirm, *cancel)) << "the confirming button is ringed";
    EXPECT_TRUE(testing::focusShows(sheet, *cancel, *confirm)) << "Cancel is ringed";
    EXPECT_TRUE(testing::focusShows(sheet, *scroll, *confirm)) << "the list is ringed";
    testing::savePageGrab(sheet.grab().toImage(), destructive ? "confirm-keyboard-red" : "confirm-keyboard-blue");

    scroll->setFocus(Qt::TabFocusReason);
    QTest::keyClick(scroll, Qt::Key_Down);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the arrows scroll the list";
    QTest::keyClick(scroll, Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, 1);
    confirm->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirm, Qt::Key_Space);
    EXPECT_EQ(confirmed, 2);
    QTest::keyClick(confirm, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 2);
  }
  ConfirmSheet shortList({"t", "s", false, "h", {"one line"}, "f", "Fix"}, [] {}, [] {}, false);
  ASSERT_TRUE(testing::showActive(shortList));
  EXPECT_EQ(testing::tabStops(), (std::vector<QWidget*>{shortList.confirmButton(), shortList.cancelButton()}));
}

// Ticked lines of a short list stand beside their boxes: each line's text as tall as its lines
// (its box level with its first), one after the other at the list's spacing, the list no taller
// than they are; the same after a tick changes their texts. Shift+Tab from the buttons into a long
// list brings the box it reaches into view.
TEST(ConfirmSheet, TickedLinesStandBesideTheirBoxesAndTheKeyboardSeesThem) {
  const auto request = [](bool ticked) {
    ConfirmSheet::Request r{"Uninstall Notes?", "Moves it to the Trash.", true, "What goes", {}, "f", "Uninstall"};
    r.lines = {"delete · 1.2 MB · /Applications/Notes.app",
               std::string(ticked ? "delete" : "keep  ") +
                   " · 120 KB · ~/.config/notes-with-a-rather-long-folder-name/settings and more of it",
               "keep   · 3 KB · ~/.local/share/notes"};
    r.ticks = {{1, ticked}, {2, false}};
    return r;
  };
  ConfirmSheet sheet(request(false), [] {}, [] {}, false);
  sheet.show();
  const auto compact = [&](const char* when) {
    SCOPED_TRACE(when);
    QCoreApplication::processEvents();
    auto* scroll = sheet.findChild<QScrollArea*>("linesScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* box = scroll->widget();
    const auto texts = box->findChildren<QLabel*>();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_LE(scroll->viewport()->height(), box->heightForWidth(scroll->viewport()->width()) + 1)
        << "the list is no taller than its lines";
    for (int i = 0; i < 3; ++i) {
      QLabel* text = texts[i];
      EXPECT_LE(text->height(), text->heightForWidth(text->width()) + 1) << "line " << i << " takes no more room";
      if (QCheckBox* tick = sheet.tickBox(static_cast<std::size_t>(i))) {
        EXPECT_EQ(tick->mapTo(box, QPoint(0, 0)).y(), text->mapTo(box, QPoint(0, 0)).y()) << "line " << i;
      }
      if (i > 0) {
        const int gap =
            text->mapTo(box, QPoint(0, 0)).y() - texts[i - 1]->mapTo(box, QPoint(0, texts[i - 1]->height())).y();
        EXPECT_LE(gap, 5) << "line " << i << " follows the one before";
      }
    }
  };
  compact("shown");
  sheet.follow(request(true));
  compact("ticked");

  ConfirmSheet::Request longList{"Uninstall Notes?", "s", true, "h", {}, "f", "Uninstall"};
  for (int n = 0; n < 30; ++n) {
    longList.lines.push_back("keep · 1 KB · ~/.cache/notes/item-" + std::to_string(n));
    longList.ticks[static_cast<std::size_t>(n)] = false;
  }
  ConfirmSheet tall(longList, [] {}, [] {}, false);
  ASSERT_TRUE(testing::showActive(tall));
  tall.cancelButton()->setFocus(Qt::TabFocusReason);
  for (int press = 0; press < 4 && qobject_cast<QCheckBox*>(QApplication::focusWidget()) == nullptr; ++press)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  auto* reached = qobject_cast<QCheckBox*>(QApplication::focusWidget());
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached, tall.tickBox(29)) << "the last box";
  QWidget* viewport = tall.findChild<QScrollArea*>("linesScroll")->viewport();
  const QRect inView(reached->mapTo(viewport, QPoint(0, 0)), reached->size());
  EXPECT_TRUE(viewport->rect().contains(inView)) << "scrolled into view: " << inView.y();
}

// The picture of a sheet is drawn from the widgets a user sees, the list in full: it reads on the
// sheet in both forms, and a long list scrolls only on screen.
TEST(ConfirmSheet, ThePictureHasTheLiveSheetsWidgetsWithTheListInFull) {
  std::vector<std::string> lines;
  for (int n = 0; n < 30; ++n) lines.push_back("delete · 1.0 MB · ~/Library/Caches/item-" + std::to_string(n));
  const ConfirmSheet::Request request{"t", "s", false, "h", lines, "f", "Fix"};
  for (bool preview : {false, true}) {
    ConfirmSheet sheet(request, [] {}, [] {}, preview);
    sheet.show();
    auto* scroll = sheet.findChild<QScrollArea*>("linesScroll");
    ASSERT_NE(scroll, nullptr) << "the same widgets either way";
    EXPECT_FALSE(sheet.confirmButton()->property("destructive").toBool());
    const auto contrast = testing::weakestListContrast(sheet);
    ASSERT_TRUE(contrast);
    EXPECT_GE(*contrast, 4.5) << (preview ? "picture" : "on screen");
    if (preview) {
      EXPECT_GE(scroll->viewport()->height(), scroll->widget()->height()) << "the picture shows every line";
    } else {
      EXPECT_LE(scroll->height(), 220);
      EXPECT_LT(scroll->viewport()->height(), scroll->widget()->height()) << "on screen a long list scrolls";
    }
  }
}

// A line of facts joined by " · " gives way by whole facts: what stays never reads as another
// ("…d 37m ago" for "changed 3d 37m ago"); the first fact alone is shortened by the label's mode.
TEST(ElidedLabel, ALineOfFactsGivesWayByWholeFacts) {
  QWidget window;
  auto* label = new ElidedLabel(Qt::ElideMiddle, &window);
  label->setSeparator(QStringLiteral(" · "));
  label->setText(QStringLiteral("2 files · changed 3d 37m ago"));
  window.show();
  const QFontMetrics metrics = label->fontMetrics();
  const struct Case {
    QString fits;
    QString shown;
  } cases[] = {{"2 files · changed 3d 37m ago", "2 files · changed 3d 37m ago"},
               {"2 files · changed 3d 37m a", "2 files · …"},
               {"2 files · …", "2 files · …"},
               {"2 file", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fits.toStdString());
    label->resize(metrics.horizontalAdvance(c.fits) + label->contentsMargins().left() + label->contentsMargins().right(),
                  label->height());
    const QString shown = label->shownText();
    EXPECT_LE(metrics.horizontalAdvance(shown), label->contentsRect().width());
    if (!c.shown.isEmpty())
      EXPECT_EQ(shown, c.shown);
    else
      EXPECT_TRUE(shown.contains(QStringLiteral("…")) && !shown.contains("ago")) << shown.toStdString();
  }
}

// A path in a wrapping heading stays on one line: "(/usr)" never splits after its slash.
TEST(Paint, APathInAWrappingTextStaysOnOneLine) {
  const QFont font = QApplication::font();
  const auto lines = [&](const QString& text, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      result << text.mid(line.textStart(), line.textLength()).trimmed().remove(QChar(0x2060));
    }
    layout.endLayout();
    return result;
  };
  for (const char* heading : {"Operating system and programs (/usr)", "操作系统和程序（/usr）",
                              "System caches and downloaded packages (/var/cache)"}) {
    const QString plain = QString::fromUtf8(heading);
    const QString kept = Paint::wholePaths(heading);
    EXPECT_EQ(QString(kept).remove(QChar(0x2060)), plain) << "the same text";
    const int whole = QFontMetrics(font).horizontalAdvance(plain);
    bool splitBefore = false;  // the plain text did split there at some width: the case is real
    for (int width = whole / 3; width < whole; width += 2) {
      for (const QString& line : lines(plain, width)) splitBefore = splitBefore || line.endsWith('/');
      for (const QString& line : lines(kept, width))
        EXPECT_FALSE(line.endsWith('/')) << heading << " at " << width << ": " << line.toStdString();
    }
    EXPECT_TRUE(splitBefore) << heading;
  }
}

// A tray scales its icons into a square: the icon carries only the number, drawn large, in white
// on a dark tile that reads on any panel.
TEST(StatusItem, TheTrayImageCarriesTheNumberLarge) {
  QImage temperature = StatusItem::trayImage(" 52°", 64);
  EXPECT_EQ(temperature.size(), QSize(64, 64));
  EXPECT_EQ(StatusItem::trayImage(" 52° · 2.3k", 64), temperature);  // the first number alone
  int top = 64, bottom = -1;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (qGray(temperature.pixel(x, y)) > 200) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  EXPECT_GE(bottom - top, 64 * 0.4) << "the digits fill most of the icon's height";
  EXPECT_LT(qGray(temperature.pixel(32, 2)), 60);  // the tile under them is dark
  EXPECT_NE(StatusItem::trayImage(" 53°", 64), temperature);
  EXPECT_NE(StatusItem::trayImage("", 64), temperature);  // icon only: the symbol
}

// A host paints the halos cast below it in the order of the widget tree (a later sibling's over an
// earlier one's, whatever the order they were cast in), and leaves those of a nearer host to it.
TEST(Halo, AHostPaintsTheHalosBelowItInTreeOrder) {
  QWidget host;
  host.resize(120, 60);
  Halo::host(host);
  auto castSquare = [](QWidget& caster, QColor color) {
    Halo::cast(caster, {[] { return QRectF(-10, -10, 40, 40); },
                        [color](QPainter& painter) { painter.fillRect(QRectF(-10, -10, 40, 40), color); }});
  };
  auto* first = new QWidget(&host);
  first->setGeometry(10, 10, 20, 20);
  auto* second = new QWidget(&host);
  second->setGeometry(20, 10, 20, 20);
  auto* nested = new QWidget(&host);
  nested->setGeometry(70, 10, 40, 40);
  Halo::host(*nested);
  auto* deep = new QWidget(nested);
  deep->setGeometry(10, 10, 10, 10);
  castSquare(*deep, Qt::yellow);
  castSquare(*second, Qt::green);
  castSquare(*first, Qt::red);
  EXPECT_EQ(Halo::hostOf(*deep), nested);

  QImage image(host.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  host.render(&image);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red)) << "only the first reaches here";
  EXPECT_EQ(image.pixelColor(25, 15), QColor(Qt::green)) << "the later sibling's over the earlier one's";
  EXPECT_EQ(image.pixelColor(75, 15), QColor(Qt::yellow)) << "painted by the nested host";

  delete second;  // its halo goes with it
  image.fill(Qt::transparent);
  host.render(&image);
  EXPECT_EQ(image.pixelColor(25, 15), QColor(Qt::red));
}

}  // namespace
}  // namespace ostrel
