#include "OstrelApp/Widgets/Support/TooltipStyle.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "PageGrabs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

QLabel* shownTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) return qobject_cast<QLabel*>(widget);
  }
  return nullptr;
}

// What a tooltip looks like where its text is: inside its outline, the colour met most often is
// its base and the pixel farthest from it its text. The contrast ratio of the two and the base.
struct Drawn {
  double contrast = 1;
  QColor base;
};
Drawn measure(const QImage& image, int outline) {
  const QRect inside = image.rect().adjusted(outline + 1, outline + 1, -outline - 1, -outline - 1);
  QHash<QRgb, int> counts;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  Drawn drawn;
  QRgb base = counts.constBegin().key();
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
    if (it.value() > counts.value(base)) base = it.key();
  }
  drawn.base = QColor(base);
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    drawn.contrast = std::max(drawn.contrast, contrastRatio(drawn.base, QColor(it.key())));
  return drawn;
}

// Every tooltip reads at 4.5:1 or better on the same base, whatever the desktop's theme gives
// tooltips (Qt's pale yellow with a dark theme's white text, or its light palette), whatever
// style sheets the widget asking for it and those around it carry, with and without increased
// contrast: each one shown for real and measured from its pixels.
TEST(TooltipStyle, EveryTooltipReadsOnOneBaseWhateverTheThemeAndTheStyleSheetsAround) {
  TooltipStyle style;
  const QPalette before = QToolTip::palette();
  QPalette darkTheme = before;  // what a dark desktop theme did: its white text, Qt's base
  darkTheme.setColor(QPalette::ToolTipText, Qt::white);
  darkTheme.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
  QPalette lightTheme = QApplication::style()->standardPalette();
  lightTheme.setColor(QPalette::ToolTipText, Qt::black);
  lightTheme.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
  const std::pair<const char*, QPalette> themes[] = {{"dark theme", darkTheme}, {"light theme", lightTheme}};

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* plain = new QLabel("plain");
  // As the confirmation sheet and the agents' sheet style their texts.
  auto* sheet = new QWidget;
  sheet->setStyleSheet("QDialog { background: #1e2130; } QLabel { color: white; }");
  auto* inSheet = new QLabel("in a sheet", sheet);
  // A rule without a selector reaches every widget under the one that carries it, a tooltip too.
  auto* pill = new QPushButton("Pages");
  pill->setStyleSheet("color: rgba(255,255,255,0.6); background: rgb(10,132,255); border-radius: 11px;");
  layout->addWidget(plain);
  layout->addWidget(sheet);
  layout->addWidget(pill);
  window.show();
  const std::vector<QWidget*> askers = {plain, inSheet, pill};

  for (const bool contrast : {false, true}) {
    DisplaySettings::Scope display({.increasedContrast = contrast});
    const auto colours = ComponentStyle::tooltip(contrast);
    for (const auto& [theme, palette] : themes) {
      QToolTip::setPalette(palette);  // a theme change sets it again after the application started
      for (QWidget* asker : askers) {
        SCOPED_TRACE(std::string(theme) + (contrast ? ", increased contrast, " : ", ") +
                     asker->metaObject()->className());
        QToolTip::showText(asker->mapToGlobal(QPoint(4, 4)), "██ Which of its pages use the memory", asker);
        QLabel* tip = shownTip();
        ASSERT_NE(tip, nullptr);
        const QImage image = tip->grab().toImage();
        savePageGrab(image, std::string("tooltip-") + theme + (contrast ? "-contrast" : ""));
        const Drawn drawn = measure(image, colours.borderWidth);
        EXPECT_GE(drawn.contrast, 4.5);
        EXPECT_EQ(drawn.base.rgb(), Paint::color(colours.base).rgb()) << "one base in every appearance";
        delete tip;  // the next tooltip is a label made anew, as after a tooltip has gone
      }
    }
  }
  QToolTip::setPalette(before);
}

// A name of any length is read whole in its tooltip, as the pointer asks for it: broken into
// lines no wider than a line reads well, between words where it can and anywhere in a word longer
// than that (304 letters of one word, or words of 14), every line shown.
TEST(TooltipStyle, ALongNameIsShownWholeInLinesThatFit) {
  TooltipStyle style;
  std::string words;
  for (int n = 1; words.size() < 304; ++n) words += "Verylongword" + std::to_string(n) + " ";
  words.resize(304);
  std::string chinese;
  for (int n = 0; n < 100; ++n) chinese += "笔记九";
  const std::pair<const char*, std::string> names[] = {
      {"words", words}, {"one word", std::string(304, 'W')}, {"Chinese", chinese}};
  const QFontMetrics metrics(QToolTip::font());
  const int measure = 80 * metrics.horizontalAdvance(QLatin1Char('x'));
  QWidget window;
  auto* asker = new QLabel("name", &window);
  window.show();
  for (const auto& [what, name] : names) {
    SCOPED_TRACE(what);
    const QString whole = QString::fromStdString(name);
    asker->setToolTip(whole);
    const QPoint at(2, 2);
    QHelpEvent help(QEvent::ToolTip, at, asker->mapToGlobal(at));
    QApplication::sendEvent(asker, &help);
    QLabel* tip = shownTip();
    ASSERT_NE(tip, nullptr);
    const QStringList lines = tip->text().split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), measure) << line.toStdString();
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(whole).remove(QLatin1Char(' ')))
        << "the whole name, nothing cut";
    EXPECT_GE(tip->height(), static_cast<int>(lines.size()) * metrics.lineSpacing()) << "every line shown";
    delete tip;
  }
}

}  // namespace
}  // namespace ostrel::testing
