#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"

#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ostrel {

MainSidebar::MainSidebar(std::function<void(const MainPage&)> open, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* brand = new QHBoxLayout;
  brand->setContentsMargins(16, 44, 16, 14);
  brand->setSpacing(8);
  auto* mark = new QLabel;
  mark->setPixmap(
      Paint::symbol("thermometer.medium", 16, QColor::fromRgbF(1, 1, 1, 0.85f), devicePixelRatioF()));
  auto* name = new QLabel("Ostrel");
  name->setStyleSheet("color: rgba(255,255,255,0.9); font-size: 14px; font-weight: 600;");
  brand->addWidget(mark);
  brand->addWidget(name);
  brand->addStretch(1);
  column->addLayout(brand);

  rows_ = new SidebarList(open);
  // The rows scroll like any list when the window is too short for them all.
  auto* scroll = new QScrollArea;
  scroll->setObjectName("sidebarScroll");
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  scroll->setWidget(rows_);
  WindowPage::styleScrolling(*scroll);
  rows_->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setStyleSheet("background: rgba(255,255,255,0.06);");
  auto* dividerRow = new QHBoxLayout;
  dividerRow->setContentsMargins(12, 0, 12, 0);
  dividerRow->addWidget(divider);
  column->addLayout(dividerRow);

  settings_ = new SidebarList(open);
  settings_->layout()->setContentsMargins(0, 0, 0, 0);
  auto* settingsRow = new QVBoxLayout;
  settingsRow->setContentsMargins(0, 10, 0, 10);
  settingsRow->addWidget(settings_);
  column->addLayout(settingsRow);
}

void MainSidebar::refresh(const Sidebar::Inputs& inputs) {
  rows_->setItems(Sidebar::items(inputs));
  settings_->setItems({Sidebar::settingsRow(inputs)});
}

void MainSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.22f));
}

}  // namespace ostrel
