#include "OstrelApp/Widgets/Components/WindowPage.h"

#include "OstrelApp/Widgets/Support/Halo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ostrel {

WindowPage::WindowPage(const QString& title, const QString& subtitle, QWidget* content, QWidget* parent)
    : QScrollArea(parent) {
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page itself takes no focus: Tab goes through what it holds, and the page scrolls to it.
  setFocusPolicy(Qt::NoFocus);

  auto* outer = new QWidget;
  outer->setAutoFillBackground(false);
  // The column paints the shadows of the panels in it.
  Halo::host(*outer);
  auto* centring = new QHBoxLayout(outer);
  centring->setContentsMargins(32, 48, 32, 32);
  auto* column = new QWidget;
  column->setMaximumWidth(760);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(18);

  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  title_ = new QLabel(title);
  title_->setStyleSheet("color: white; font-size: 26px; font-weight: bold;");
  header->addWidget(title_);
  if (!subtitle.isEmpty()) {
    subtitle_ = new QLabel(subtitle);
    subtitle_->setWordWrap(true);
    subtitle_->setStyleSheet("color: rgba(255,255,255,0.6); font-size: 13px;");
    header->addWidget(subtitle_);
  }
  stack->addLayout(header);
  if (content != nullptr) stack->addWidget(content);
  stack->addStretch(1);
  // The column takes the width up to 760 and sits centred in a wider window.
  centring->addStretch(1);
  centring->addWidget(column, 1000);
  centring->addStretch(1);
  setWidget(outer);
  styleScrolling(*this);
}

void WindowPage::styleScrolling(QScrollArea& area) {
  area.setFrameShape(QFrame::NoFrame);
  area.setAutoFillBackground(false);
  area.viewport()->setAutoFillBackground(false);
  // setWidget() turns the content's fill on; the window's backdrop shows through instead.
  if (area.widget() != nullptr) {
    area.widget()->setAutoFillBackground(false);
    // The content paints the shadows and glows of what it holds, so they scroll and are cut at
    // the viewport's edge with their panels instead of staying on the window where a panel
    // scrolled away (over a banner above the page, for one).
    Halo::host(*area.widget());
  }
  // A slim translucent bar over the dark backdrop, without arrow buttons.
  area.verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
      "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: "
      "32px; }"
      "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.4); }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

QString WindowPage::title() const {
  return title_->text();
}

}  // namespace ostrel
