#include "OstrelApp/Widgets/Support/TooltipStyle.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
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
  // Broken into lines here, not left to Qt: a rich-text tooltip wraps only between words, so a
  // name with a long run of letters ran past the tooltip's edge, and the label, sized before its
  // frame and padding were known, cut its last lines off.
  const QFont font = QToolTip::font();
  const QFontMetrics metrics(font);
  const int measure = 80 * metrics.horizontalAdvance(QLatin1Char('x'));
  QStringList lines;
  bool wrapped = false;
  for (const QString& line : plain.split(QLatin1Char('\n'))) {
    if (metrics.horizontalAdvance(line) <= measure) {
      lines << line;
      continue;
    }
    wrapped = true;
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
      part.setLineWidth(measure);
      QString piece = line.mid(part.textStart(), part.textLength());
      while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);  // the break's own space
      lines << piece;
    }
    layout.endLayout();
  }
  return wrapped ? lines.join(QLatin1Char('\n')) : plain;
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
