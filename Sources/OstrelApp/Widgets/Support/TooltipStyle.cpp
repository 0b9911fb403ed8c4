#include "OstrelApp/Widgets/Support/TooltipStyle.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace ostrel {
namespace {

QPalette tooltipPalette(const ComponentStyle::Tooltip& colours, QPalette palette) {
  const QColor text = Paint::color(colours.text);
  const QColor base = Paint::color(colours.base);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::ToolTipBase, base);
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::Window, base);
    palette.setColor(group, QPalette::WindowText, text);
  }
  return palette;
}

QString rgba(const Rgba& colour) {
  const QColor value = Paint::color(colour);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(value.red())
      .arg(value.green())
      .arg(value.blue())
      .arg(value.alphaF());
}

}  // namespace

TooltipStyle::TooltipStyle(QObject* parent) : QObject(parent) {
  // Code that reads the tooltip palette itself gets the same colours.
  const auto colours = ComponentStyle::tooltip(DisplaySettings::current().increasedContrast);
  QToolTip::setPalette(tooltipPalette(colours, QToolTip::palette()));
  if (qApp) qApp->installEventFilter(this);
}

TooltipStyle::~TooltipStyle() {
  if (qApp) qApp->removeEventFilter(this);
}

void TooltipStyle::apply(QLabel& tip) {
  const auto colours = ComponentStyle::tooltip(DisplaySettings::current().increasedContrast);
  tip.setPalette(tooltipPalette(colours, tip.palette()));
  // Text and base both here: a style sheet of the label's own outweighs every inherited one. Style
  // sheets know a tooltip label as "QToolTip", not as a QLabel: the rule names no class.
  const QString sheet = QStringLiteral("* { color: %1; background-color: %2; border: %3px solid %4; "
                                       "border-radius: 0; padding: 2px 4px; }")
                            .arg(rgba(colours.text), rgba(colours.base))
                            .arg(colours.borderWidth)
                            .arg(rgba(colours.border));
  if (tip.styleSheet() != sheet) tip.setStyleSheet(sheet);
}

QString TooltipStyle::shown(const QString& plain) {
  if (plain.isEmpty() || Qt::mightBeRichText(plain)) return plain;
  // Qt lays rich text out in a tooltip at most 80 of the font's "x" wide, as here.
  const QFontMetrics metrics(QToolTip::font());
  const int measure = 80 * metrics.horizontalAdvance(QLatin1Char('x'));
  int widest = 0;
  for (const QString& line : plain.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest <= measure ? plain : Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

// Qt makes a tooltip label (class QTipLabel) each time a tooltip appears after none was shown, and
// polishes it before it measures its text. When the widget asking for it, or the application, has
// a style sheet, Qt then replaces the label's own sheet with an empty one (so that the asker's
// rules reach it) and measures it again: the label's style changes, and its colours and sheet go
// back on before that measure and its first painting.
bool TooltipStyle::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Polish || type == QEvent::StyleChange) && watched->inherits("QTipLabel")) {
    if (auto* tip = qobject_cast<QLabel*>(watched)) apply(*tip);
  }
  // A widget's own tooltip, asked for by the pointer or the keyboard, as QWidget shows it, wrapped
  // when long. Widgets that show tooltips of their own making have none of their own.
  if (type == QEvent::ToolTip && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const QString plain = widget->toolTip();
    const QString wrapped = shown(plain);
    if (wrapped != plain) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), wrapped, widget, QRect(),
                         widget->toolTipDuration());
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ostrel
