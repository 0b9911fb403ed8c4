#include "OstrelApp/Widgets/Components/ConfirmSheet.h"

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ClampedLabel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/SheetPlacement.h"
#include "OstrelL10n/L10n.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

// The tick box of a line, ringed in the accent while the keyboard is on it, as every control is.
// The keyboard coming to it from outside the list (Shift+Tab from the buttons reaches the last
// box) scrolls the list to it: the scroll area brings into view only what Tab moves to inside it.
class TickBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QCheckBox::focusInEvent(event);
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(this, 0, 10);
        break;
      }
  }
  void paintEvent(QPaintEvent* event) override {
    QCheckBox::paintEvent(event);
    if (!FocusRing::shown(*this)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Paint::focusRing(painter, QRectF(rect()), 4);
  }
};

// A line of the list beside its tick box: a click on the text ticks the box as a click on the box
// does (the text is not selectable, so the click is the box's).
class TickLine : public QLabel {
 public:
  TickLine(const QString& text, QCheckBox& box) : QLabel(text), box_(box) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && box_.isEnabled())
      box_.click();
  }

 private:
  QCheckBox& box_;
};

// The list's box: as tall as its lines at its width, up to 220 (then it scrolls). A scroll area
// asks its content for its height at the width the content would like, which for wrapping lines
// is narrower than the sheet: a short list got a box taller than its lines, whose room went into
// the lines, each standing apart with its text below its tick box.
class ListScroll : public QScrollArea {
 public:
  static constexpr int tallest = 220;
  ListScroll() {
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return widget() != nullptr && widget()->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    if (!hasHeightForWidth()) return QScrollArea::heightForWidth(width);
    const int frame = 2 * frameWidth();
    return std::min(tallest, widget()->heightForWidth(width - frame) + frame);
  }
  QSize sizeHint() const override {
    QSize hint = QScrollArea::sizeHint();
    if (hasHeightForWidth()) hint.setHeight(heightForWidth(width() > 2 * frameWidth() ? width() : hint.width()));
    return hint;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) updateGeometry();  // the lines wrap anew
  }
};

}  // namespace

ConfirmSheet::ConfirmSheet(Request request, std::function<void()> confirm, std::function<void()> cancel,
                           bool preview, QWidget* parent)
    : QDialog(parent), request_(request), onConfirm_(std::move(confirm)), onCancel_(std::move(cancel)) {
  setModal(true);
  setFixedWidth(480);
  setStyleSheet("QDialog { background: #1e2130; } QLabel { color: white; }");
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  auto* icon = new QLabel;
  const char* symbol = request.destructive ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
  Rgba tint = request.destructive ? Palette::orange : Palette::accent;
  icon->setPixmap(Paint::symbol(symbol, 22, Paint::color(tint), devicePixelRatioF()));
  icon->setObjectName(request.destructive ? "warningIcon" : "checkIcon");
  header->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // A title naming something with a long name (an app's) wraps, inside words too, and ends in an
  // ellipsis past three lines, the whole title its tooltip: the sheet keeps its width.
  auto* title = new ClampedLabel(3);
  title->setObjectName("title");
  title->setText(Paint::text(request.title));
  title->setStyleSheet("font-weight: bold; font-size: 14px;");
  auto* summary = new QLabel(Paint::text(request.summary));
  summary->setObjectName("summary");
  summary->setWordWrap(true);
  summary->setStyleSheet("color: rgba(235,235,245,0.6);");
  summary_ = summary;
  texts->addWidget(title);
  texts->addWidget(summary);
  header->addLayout(texts, 1);
  stack->addLayout(header);

  auto* heading = new QLabel(Paint::text(request.heading));
  heading->setStyleSheet("font-weight: 600;");
  stack->addWidget(heading);

  auto* box = new QWidget;
  box->setObjectName("lines");
  box->setStyleSheet("QWidget#lines { background: rgba(255,255,255,0.05); border-radius: 6px; }");
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(10, 10, 10, 10);
  lines->setSpacing(4);
  for (std::size_t i = 0; i < request.lines.size(); ++i) {
    const QString text = Paint::text(request.lines[i]);
    const auto tick = request.ticks.find(i);
    if (tick == request.ticks.end()) {
      auto* label = new QLabel(text);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      label->setStyleSheet("font-family: monospace; font-size: 11px;");
      lines->addWidget(label);
      lines_.push_back(label);
      continue;
    }
    auto* box = new TickBox;
    box->setObjectName("tick");
    box->setChecked(tick->second);
    box->setAccessibleName(text);
    connect(box, &QCheckBox::clicked, this, [this, i](bool ticked) {
      if (onTick) onTick(i, ticked);
    });
    auto* label = new TickLine(text, *box);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // level with its box
    label->setStyleSheet("font-family: monospace; font-size: 11px;");
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(label, 1, Qt::AlignTop);  // as tall as its text, even beside a taller box
    lines->addLayout(row);
    lines_.push_back(label);
    ticks_[i] = box;
  }
  lines->addStretch(1);  // room the lines do not need stays below them
  // The list scrolls in the same widgets whether the sheet is shown or drawn as a picture, so
  // that the picture shows what a user sees: the scroll area paints nothing of its own (the
  // sheet's dark face shows through the list's box), and the picture lays the list out in full.
  auto* scroll = new ListScroll;
  scroll_ = scroll;
  scroll->setObjectName("linesScroll");
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(box);
  WindowPage::styleScrolling(*scroll);
  if (preview) {
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int width = 480 - stack->contentsMargins().left() - stack->contentsMargins().right();
    scroll->setMinimumHeight(box->hasHeightForWidth() ? box->heightForWidth(width) : box->sizeHint().height());
    scroll->setFocusPolicy(Qt::NoFocus);
  } else {
    scroll->setMaximumHeight(ListScroll::tallest);
    // A list too long for its box is scrolled from the keyboard too.
    ViewParts::keyboardScrolling(*scroll);
  }
  stack->addWidget(scroll);

  auto* footnote = new QLabel(Paint::text(request.footnote));
  footnote->setWordWrap(true);
  footnote->setStyleSheet("color: rgba(235,235,245,0.6); font-size: 11px;");
  stack->addWidget(footnote);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new ActionButton(Paint::text(ostrel::tr("Cancel")), false);
  cancelButton_->setObjectName("cancel");
  // Red for what cannot simply be undone, else the accent; ringed in white while the keyboard is
  // on it, like every action button.
  confirm_ = new ActionButton(Paint::text(request.confirmTitle), request.destructive ? Palette::red : Palette::accent);
  confirm_->setObjectName("confirm");
  confirm_->setDefault(request.confirmable);
  confirm_->setEnabled(request.confirmable);
  confirm_->setProperty("destructive", request.destructive);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { onCancel_(); });
  connect(confirm_, &QPushButton::clicked, this, [this] { onConfirm_(); });
  buttons->addWidget(cancelButton_);
  buttons->addWidget(confirm_);
  stack->addLayout(buttons);
  // The keyboard starts on the button Return presses: the confirming one, or Cancel when the
  // request cannot be confirmed.
  (request.confirmable ? confirm_ : cancelButton_)->setFocus(Qt::OtherFocusReason);
}

QCheckBox* ConfirmSheet::tickBox(std::size_t line) const {
  const auto found = ticks_.find(line);
  return found == ticks_.end() ? nullptr : found->second;
}

bool ConfirmSheet::canFollow(const Request& request) const {
  if (request.lines.size() != request_.lines.size() || request.title != request_.title ||
      request.ticks.size() != request_.ticks.size())
    return false;
  for (const auto& [line, ticked] : request.ticks)
    if (request_.ticks.count(line) == 0) return false;
  return true;
}

void ConfirmSheet::follow(const Request& request) {
  if (request.summary != request_.summary) summary_->setText(Paint::text(request.summary));
  for (std::size_t i = 0; i < request.lines.size(); ++i)
    if (request.lines[i] != request_.lines[i]) {
      lines_[i]->setText(Paint::text(request.lines[i]));
      if (QCheckBox* box = tickBox(i)) box->setAccessibleName(Paint::text(request.lines[i]));
    }
  for (const auto& [line, ticked] : request.ticks) ticks_.at(line)->setChecked(ticked);
  scroll_->updateGeometry();  // new texts may take other heights
  confirm_->setEnabled(request.confirmable);
  confirm_->setDefault(request.confirmable);
  request_ = request;
}

// A window is first sized to its hint, whose width is the one its wrapping texts would like:
// narrower than the sheet, so the texts took more lines there than on the sheet, and the room
// they left went to the list, taller than its lines.
QSize ConfirmSheet::sizeHint() const {
  QSize hint = QDialog::sizeHint();
  hint.setWidth(minimumWidth());
  if (layout() != nullptr && layout()->hasHeightForWidth()) hint.setHeight(layout()->totalHeightForWidth(hint.width()));
  return hint;
}

bool ConfirmSheet::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // Over its window, inside the free area of the window's screen, once its size is known.
  placement_.follow(*this, *event);
  // Texts that changed in place (a tick, its plan) may take fewer lines: the sheet, a window of
  // its own that a layout only ever grows, keeps to the height they take.
  if (event->type() == QEvent::LayoutRequest && isVisible() && layout() != nullptr &&
      layout()->hasHeightForWidth()) {
    const int wanted = std::max(minimumHeight(), layout()->totalHeightForWidth(width()));
    if (wanted != height()) resize(width(), wanted);
  }
  return handled;
}

ConfirmSheet* ConfirmSheet::present(Request request, std::function<void()> confirmed, QWidget* parent) {
  auto holder = std::make_shared<QPointer<ConfirmSheet>>();
  auto close = [holder] {
    if (ConfirmSheet* sheet = *holder) {
      sheet->hide();
      sheet->deleteLater();
    }
  };
  auto* sheet = new ConfirmSheet(
      std::move(request),
      [close, confirmed = std::move(confirmed)] {
        close();
        confirmed();
      },
      close, renderingPreview(), parent);
  *holder = sheet;
  sheet->open();
  return sheet;
}

void ConfirmSheet::reject() {
  onCancel_();
}

void ConfirmSheet::accept() {
  if (confirm_->isEnabled()) onConfirm_();
}

}  // namespace ostrel
