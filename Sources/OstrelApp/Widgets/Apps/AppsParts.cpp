#include "OstrelApp/Widgets/Apps/AppsParts.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Apps/AppIconFile.h"
#include "OstrelApp/Models/Apps/HomeRelative.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

namespace ostrel {

void TapRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
  QWidget::mouseReleaseEvent(event);
}

ChevronButton::ChevronButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(12, 12));
  setExpanded(false, "");
}

void ChevronButton::setExpanded(bool expanded, const std::string& subject) {
  AccessibleValue::set(*this, Paint::text(expanded ? ostrel::tr("Expanded") : ostrel::tr("Collapsed")),
                       QAccessible::Button);
  setAccessibleName(Paint::text(ostrel::tr("Details for %1$@", subject)));
  if (drawn_ && expanded == expanded_) return;
  expanded_ = expanded;
  drawn_ = true;
  QPixmap chevron = Paint::symbol("chevron.right", 12, Paint::color(Palette::whiteAt(0.6)), 2.0);
  if (expanded) {
    chevron = chevron.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    chevron.setDevicePixelRatio(2.0);
  }
  setIcon(QIcon(chevron));
}

namespace AppsParts {

QLabel* tag(const std::string& text, Rgba color) {
  auto* label = new QLabel(Paint::text(text));
  QColor c = Paint::color(color);
  label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,0.18); border-radius: 7px; "
                     "padding: 1px 6px; font-size: 10px; font-weight: 600; }")
          .arg(c.name())
          .arg(c.red())
          .arg(c.green())
          .arg(c.blue()));
  return label;
}

QWidget* pathRow(const std::string& path, std::int64_t bytes, const std::string& home) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* shown = new ElidedLabel(Qt::ElideMiddle);
  shown->setObjectName("path");
  ViewParts::setLabelStyle(*shown, 11, Palette::whiteAt(0.75));
  QFont mono = shown->font();
  mono.setFamily("monospace");
  mono.setStyleHint(QFont::Monospace);
  shown->setFont(mono);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  shown->setText(Paint::text(homeRelative(path, home)));
  layout->addWidget(shown, 1);
  auto* size = ViewParts::label(ByteFormat::string(bytes), 11, Palette::secondary);
  size->setObjectName("size");
  layout->addWidget(size);
  return row;
}

QLabel* note(const std::string& text, Rgba color) {
  return ViewParts::label(text, 11, color, QFont::Normal, true);
}

QPixmap appIcon(const InstalledApp& app, const std::string& home, int size, qreal devicePixelRatio) {
  if (app.source == AppSource::bundle) return AppWorkspace::appIcon(app.path, size, devicePixelRatio);
  return AppWorkspace::iconFromFile(appIconFile(app, home, QIcon::themeName().toStdString()), size,
                                    devicePixelRatio);
}

}  // namespace AppsParts
}  // namespace ostrel
