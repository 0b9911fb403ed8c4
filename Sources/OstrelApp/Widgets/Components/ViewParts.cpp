/*
 * Builds and paints the small widgets the views share. The functions that make a label, symbol,
 * line, button, field or spinner return it without a parent, so the caller must put it in a layout
 * or widget that takes ownership. Others restyle or watch an object passed by reference and own
 * nothing of it. Bar and CapsuleButton keep their state in members: a setter compares, stores and
 * asks for a repaint, and paintEvent() draws from the members alone. The colour of text, borders
 * and fills comes from Paint and Palette, so style sheets and painted parts agree.
 */
#include "OstrelApp/Widgets/Components/ViewParts.h"

#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

namespace ostrel::ViewParts {

// Applies the font and palette through setListLabelStyle(), then the colour once more as a style
// sheet, which a parent's sheet cannot override.
void setLabelStyle(QLabel& label, int size, Rgba color, QFont::Weight weight, bool monospacedDigits) {
  // Qt 6.4 cannot ask for tabular figures; a fixed-width column keeps the numbers from jumping.
  (void)monospacedDigits;
  setListLabelStyle(label, size, color, weight);
  setLabelColor(label, color);
}

void setListLabelStyle(QLabel& label, int size, Rgba color, QFont::Weight weight) {
  // Starts from the label's current font and palette, so the family and the other colour roles
  // stay as they were; only size, weight and the two text roles change.
  QFont font = label.font();
  font.setPixelSize(size);
  font.setWeight(weight);
  label.setFont(font);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, Paint::color(color));
  palette.setColor(QPalette::Text, Paint::color(color));
  label.setPalette(palette);
}

void setLabelColor(QLabel& label, Rgba color) {
  // A parent's style sheet would override the palette; the label's own colour rule wins over it.
  QColor c = Paint::color(color);
  QString rule =
      QString("color: rgba(%1,%2,%3,%4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
  // Setting a style sheet makes Qt parse it and polish the label again, even for the same text, so
  // an unchanged rule is not set twice.
  if (label.styleSheet() != rule) label.setStyleSheet(rule);
}

QLabel* label(const std::string& text, int size, Rgba color, QFont::Weight weight, bool wrap) {
  auto* result = new QLabel(Paint::text(text));
  setLabelStyle(*result, size, color, weight);
  result->setWordWrap(wrap);
  return result;
}

void setFigure(QLabel& label, const QString& text, std::optional<int> width) {
  // Equal minimum and maximum sizes mark a label that an earlier call has already fixed. A new
  // label fails this test even when its text already matches, so it still gets its size.
  if (label.text() == text && label.minimumSize() == label.maximumSize()) return;
  // The text goes in before the size is asked for, since sizeHint() measures what the label holds.
  label.setText(text);
  QSize size = label.sizeHint();  // the label's own margins, and the text's height
  if (width) {
    size.setWidth(*width);
  } else {
    // Digits may differ in width in this font, so the widest one is looked up and stands in for
    // every digit. If that were 8, "1,200" would be measured as "8,888", the same as "1,999", and
    // the label keeps its size between the two.
    const QFontMetrics metrics(label.font());
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
      if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = QChar(digit);
    }
    QString skeleton = text;
    for (QChar& character : skeleton) {
      if (character.isDigit()) character = widest;
    }
    const auto measured = [&metrics](const QString& line) {
      return metrics.boundingRect(QRect(0, 0, 4000, 400), Qt::AlignLeft | Qt::TextSingleLine, line).width();
    };
    // Swaps the text's own width for the skeleton's and keeps the margins in the hint: a hint of
    // 50 with a text of 44 and a skeleton of 47 gives 50 - 44 + 47 = 53.
    size.setWidth(size.width() - measured(text) + measured(skeleton));
  }
  // Fixing the size again would have the layout around the label work for nothing, so it is done
  // only on a real change.
  if (label.minimumSize() != size || label.maximumSize() != size) label.setFixedSize(size);
}

QLabel* symbol(const std::string& name, int size, Rgba color) {
  auto* result = new QLabel;
  result->setPixmap(Paint::symbol(name, size, Paint::color(color), 2.0));
  result->setFixedSize(size, size);
  return result;
}

QHBoxLayout* nameLine(QLabel* name, std::initializer_list<QWidget*> after, int spacing) {
  auto* line = new QHBoxLayout;
  line->setSpacing(spacing);
  line->addWidget(name);
  for (QWidget* widget : after) line->addWidget(widget);
  line->addStretch(1);
  return line;
}

// Empties the layout from the front, going into nested layouts, and leaves the layout itself in
// place for new items.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater() acts only once control is back in the event loop. Hiding the widget keeps it
      // from being seen until then, and the delay lets a widget's own signal lead to this call.
      widget->hide();
      widget->deleteLater();
    }
    // takeAt() hands the item over, so it is deleted here. For a nested layout the item is the
    // layout itself, which must be emptied first or its widgets would stay behind without one.
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

void setShown(QWidget& part, bool shown) {
  if (shown && part.parentWidget() == nullptr) return;
  part.setVisible(shown);
}

QWidget* divider(double opacity) {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain QWidget does not fill itself with its palette's Window colour unless this is on;
  // without it the line would be invisible.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Paint::color(Palette::whiteAt(opacity)));
  line->setPalette(palette);
  return line;
}

QToolButton* iconButton(const std::string& symbol, int size, Rgba color, const std::string& help) {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  button->setIcon(Paint::symbolIcon(symbol, size, Paint::color(color), 2.0));
  button->setIconSize(QSize(size, size));
  button->setToolTip(Paint::text(help));
  button->setAccessibleName(Paint::text(help));
  // The transparent border holds the place of the focus ring, so the button's content does not
  // shift when the ring gets its colour.
  button->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 6px; "
                                       "background: transparent; padding: 1px; }"
                                       "QToolButton:hover { background: rgba(255,255,255,0.08); }"
                                       "QToolButton:pressed { background: rgba(255,255,255,0.16); }"
                                       "QToolButton:focus { border-color: %1; }")
                            .arg(Paint::color(Palette::accent).name()));
  return button;
}

void keyboardScrolling(QScrollArea& area) {
  // The style below selects on this property, so scroll areas nested in this one do not take the
  // ring too.
  area.setProperty("keyboardScrolling", true);
  // Up and down only: moving the focus to a control inside never slides the content sideways.
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The ring's room is kept while the area has no focus, so the content does not move when it
  // gets it.
  area.setStyleSheet(QStringLiteral("QScrollArea[keyboardScrolling=\"true\"] { border: 2px solid transparent; "
                                    "border-radius: 8px; background: transparent; }"
                                    "QScrollArea[keyboardScrolling=\"true\"]:focus { border-color: %1; }")
                         .arg(Paint::color(Palette::accent).name()));
  QScrollBar* bar = area.verticalScrollBar();
  // A maximum of 0 means the content fits. The range changes with the content and with the area's
  // height, so the Tab stop is set again at each change, and once now for the present range.
  const auto follow = [&area, bar] { area.setFocusPolicy(bar->maximum() > 0 ? Qt::TabFocus : Qt::NoFocus); };
  QObject::connect(bar, &QScrollBar::rangeChanged, &area, follow);
  follow();
}

QLineEdit* searchField(const std::string& placeholder) {
  auto* field = new QLineEdit;
  field->setPlaceholderText(Paint::text(placeholder));
  field->setAccessibleName(Paint::text(placeholder));
  field->setStyleSheet(
      "QLineEdit { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.18); "
      "border-radius: 6px; padding: 3px 6px; color: white; font-size: 12px; }");
  return field;
}

namespace {

// Filters the events of one field. It is the field's child, so it is deleted with the field and
// the reference stays valid as long as the filter is in use.
class EscapeClears : public QObject {
 public:
  explicit EscapeClears(QLineEdit& field) : QObject(&field), field_(field) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const bool escape = (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (!escape) return false;
    // The field takes Escape before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
      // Accepting the override makes Qt send Escape on to the field as an ordinary key press,
      // which the code below then handles. Acting on both events would clear the text and leave
      // the field with one stroke.
      event->accept();
      return true;
    }
    if (!field_.text().isEmpty())
      field_.clear();
    else
      field_.clearFocus();
    return true;
  }

 private:
  QLineEdit& field_;
};

}  // namespace

void clearOnEscape(QLineEdit& field) {
  field.installEventFilter(new EscapeClears(field));
}

QWidget* spinner(int width, int height) {
  auto* bar = new QProgressBar;
  // Equal limits of 0 put a QProgressBar in its busy state, which shows no share.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(width, height);
  return bar;
}

}  // namespace ostrel::ViewParts

namespace ostrel {

Bar::Bar(double value, Rgba color, QWidget* parent) : QWidget(parent), value_(value), color_(color) {
  setFixedHeight(6);
  setMinimumWidth(20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Bar::set(double value, Rgba color) {
  // Compares the drawn shares rather than the raw values. On a bar 200 pixels wide, 0.001 is a
  // fifth of a pixel, too little to see. The new value is stored either way, so fraction() is
  // exact.
  bool visible = std::abs(barFraction(value) - barFraction(value_)) >= 0.001 || !(color == color_);
  value_ = value;
  color_ = color;
  if (visible) update();
}

double Bar::fraction() const {
  return barFraction(value_);
}

void Bar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF track(rect());
  qreal radius = track.height() / 2;
  QPainterPath back;
  back.addRoundedRect(track, radius, radius);
  painter.fillPath(back, Paint::color(Palette::whiteAt(0.12)));
  double share = fraction();
  // With no share only the track is drawn; otherwise the fill takes its part of the width, 50 of
  // 200 pixels for 0.25.
  if (share <= 0) return;
  QPainterPath fill;
  fill.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), radius,
                      radius);
  painter.fillPath(fill, Paint::color(color_));
}

CapsuleButton::CapsuleButton(const QString& title, bool highlighted, QWidget* parent)
    : QAbstractButton(parent), highlighted_(highlighted) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // Set to the opposite first, so that setHighlighted() does not return early and gives the font
  // its size and weight.
  highlighted_ = !highlighted;
  setHighlighted(highlighted);
}

void CapsuleButton::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  QFont f = font();
  f.setPixelSize(11);
  f.setWeight(highlighted ? QFont::DemiBold : QFont::Normal);
  setFont(f);
  // The weight changes the width of the title, so the layout has to ask for sizeHint() again.
  updateGeometry();
  update();
}

QSize CapsuleButton::sizeHint() const {
  QFontMetrics metrics(font());
  // Leaves 8 pixels on each side of the title and 3 above and below it.
  return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  QRectF area(rect());
  QPainterPath capsule;
  capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
  painter.fillPath(
      capsule, Paint::color(highlighted_ ? Palette::accent.withAlpha(0.85) : Palette::gray.withAlpha(0.15)));
  painter.setPen(highlighted_ ? Qt::white : Paint::color(Palette::whiteAt(0.9)));
  painter.drawText(area, Qt::AlignCenter, text());
  if (FocusRing::shown(*this)) Paint::focusRing(painter, area, area.height() / 2);
}

Picker::Picker(QWidget* parent) : QComboBox(parent) {
  setFocusPolicy(Qt::TabFocus);
  // With focus the border grows from 1 to 2 pixels and each padding shrinks by 1 (1 + 9 = 2 + 8 on
  // the left), so the text stays in place. The style's own arrow is turned off because
  // paintEvent() draws one.
  setStyleSheet(
      QStringLiteral("QComboBox { color: white; background: rgba(255,255,255,0.10); border: 1px solid "
                     "rgba(255,255,255,0.18); border-radius: 6px; padding: 3px 24px 3px 9px; }"
                     "QComboBox:focus { border: 2px solid %1; padding: 2px 23px 2px 8px; }"
                     "QComboBox:disabled { color: rgba(255,255,255,0.4); }"
                     "QComboBox::drop-down { border: none; width: 20px; }"
                     "QComboBox::down-arrow { image: none; }"
                     "QComboBox QAbstractItemView { color: white; background: #23263a; border: 1px solid "
                     "rgba(255,255,255,0.18); selection-background-color: %1; selection-color: white; "
                     "outline: 0; }")
          .arg(Paint::color(Palette::accent).name()));
}

void Picker::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  // The pop-up's chevron at the trailing end.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Paint::color(Palette::whiteAt(isEnabled() ? 0.8 : 0.35)), 1.5, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
  // The chevron is 7 wide and 3.5 high. In a picker 120 wide its centre is at 107 and it runs from
  // 103.5 to 110.5, inside the 24 pixels the padding keeps free of text.
  QPointF centre(width() - 13, height() / 2.0);
  QPainterPath chevron;
  chevron.moveTo(centre + QPointF(-3.5, -1.75));
  chevron.lineTo(centre + QPointF(0, 1.75));
  chevron.lineTo(centre + QPointF(3.5, -1.75));
  painter.drawPath(chevron);
}

FilledPanel::FilledPanel(qreal radius, Rgba fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill) {}

void FilledPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.fillPath(path, Paint::color(fill_));
}

}  // namespace ostrel

#include <QCoreApplication>
#include <QMouseEvent>

namespace ostrel {

void TapLabel::mousePressEvent(QMouseEvent* event) {
  // Accepting the press keeps it from going on to the parent widget. The signal comes with the
  // press, not with the release.
  event->accept();
  emit tapped();
}

void quitApplication() {
  QCoreApplication::quit();
}

}  // namespace ostrel
