/*
 * Provides the small building blocks of the app and leftovers cards: a clickable row, an expand
 * button, a painted tag, and helpers for labels, notes and file lines. The widgets hold little
 * state of their own: the row only reports a tap, and the chevron shows whatever expanded state it
 * was last given, so the card has to pass the new state back in. The label helpers build on one
 * another and return widgets without a parent.
 */
#include "OstrelApp/Widgets/Apps/AppsParts.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Apps/HomeRelative.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace ostrel {

// A press that starts here and is released outside the row counts as cancelled, since the position
// is checked against the row's own rectangle.
void TapRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
  QWidget::mouseReleaseEvent(event);
}

namespace {

QIcon chevronIcon(bool expanded) {
  return Paint::symbolIcon("chevron.right", 12, Paint::color(Palette::whiteAt(0.6)), 2.0, expanded ? 90 : 0);
}

}  // namespace

ChevronButton::ChevronButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(12, 12));
  // The value comes before anything names the button: its first description is kept.
  AccessibleValue::set(*this, Paint::text(ostrel::tr("Collapsed")), QAccessible::Button);
  setIcon(chevronIcon(false));
}

void ChevronButton::setExpanded(bool expanded, const std::string& subject) {
  // Repeated updates with the same state skip redrawing the icon and resetting the accessible
  // value.
  if (expanded != expanded_) {
    expanded_ = expanded;
    AccessibleValue::set(*this, Paint::text(expanded ? ostrel::tr("Expanded") : ostrel::tr("Collapsed")),
                         QAccessible::Button);
    setIcon(chevronIcon(expanded));
  }
  // Named once per subject: a card is updated many times with the same name.
  if (subject_ && *subject_ == subject) return;
  // Because the stored subject is optional, the first call names the button even when the subject
  // is an empty string.
  subject_ = subject;
  setAccessibleName(Paint::text(ostrel::tr("Details for %1$@", subject)));
}

TagLabel::TagLabel(const QString& text, Rgba color, QWidget* parent) : QLabel(text, parent), color_(color) {
  QFont font = this->font();
  font.setPixelSize(10);
  font.setWeight(QFont::DemiBold);
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Paint::color(color));
  setPalette(palette);
  // The margins enlarge the label's size hint, leaving room for the capsule around the text.
  setContentsMargins(6, 1, 6, 1);
}

void TagLabel::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel opens its own on the same widget; the
    // capsule must also come first to lie behind the text.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(color_.withAlpha(0.18)));
    // Insetting by half a pixel keeps the smoothed edge inside the widget: 40 by 16 becomes 39 by
    // 15, where radius 7 gives almost semicircular ends.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(capsule, 7, 7);
  }
  QLabel::paintEvent(event);
}

namespace AppsParts {

QLabel* label(const std::string& text, int size, Rgba color, QFont::Weight weight, bool wrap) {
  // Created without a parent, so the caller must put it in a layout or otherwise own it.
  auto* result = new QLabel(Paint::text(text));
  ViewParts::setListLabelStyle(*result, size, color, weight);
  result->setWordWrap(wrap);
  return result;
}

QWidget* pathRow(const std::string& path, std::int64_t bytes, const std::string& home) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* shown = new ElidedLabel(Qt::ElideMiddle);
  shown->setObjectName("path");
  ViewParts::setListLabelStyle(*shown, 11, Palette::whiteAt(0.75));
  // Starts from the font left by the styling above, so only the family and its fallback hint
  // change.
  QFont mono = shown->font();
  mono.setFamily("monospace");
  mono.setStyleHint(QFont::Monospace);
  shown->setFont(mono);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  shown->setText(Paint::text(homeRelative(path, home)));
  // The stretch gives the path all spare width, while the size keeps its natural width at the
  // right.
  layout->addWidget(shown, 1);
  auto* size = label(ByteFormat::string(bytes), 11, Palette::secondary);
  size->setObjectName("size");
  layout->addWidget(size);
  return row;
}

QLabel* note(const std::string& text, Rgba color) {
  return label(text, 11, color, QFont::Normal, true);
}

}  // namespace AppsParts
}  // namespace ostrel
