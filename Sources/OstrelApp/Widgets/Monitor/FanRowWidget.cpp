#include "OstrelApp/Widgets/Monitor/FanRowWidget.h"

#include "OstrelApp/Models/Views/OverviewPanel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ostrel {
namespace {

constexpr int speedWidth = 76;  // a fan's speed, right-aligned in a column of its own

}  // namespace

FanRowWidget::FanRowWidget(const FanReading& fan, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  symbol_ = new QLabel;
  symbol_->setFixedSize(14, 14);
  name_ = ViewParts::label("", 13, Palette::whiteAt(0.9));
  name_->setObjectName("fanName");
  // At least a short name's width, so that short names line up, and never less than the whole
  // name: the bar beside it gives way instead.
  name_->setMinimumWidth(52);
  bar_ = new Bar(0, Palette::blue);
  speed_ = ViewParts::label("", 13, Palette::white);
  ViewParts::setLabelStyle(*speed_, 13, Palette::white, QFont::Normal, true);
  speed_->setFixedWidth(speedWidth);
  speed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(symbol_);
  row->addWidget(name_);
  row->addWidget(bar_, 1, Qt::AlignVCenter);
  row->addWidget(speed_);
  set(fan);
}

void FanRowWidget::set(const FanReading& fan) {
  auto model = OverviewPanel::fanRow(fan);
  if (!symbolColor_ || !(*symbolColor_ == model.symbolColor)) {
    symbolColor_ = model.symbolColor;
    symbol_->setPixmap(Paint::symbol("fan", 14, Paint::color(model.symbolColor), 2.0));
  }
  name_->setText(Paint::text(model.name));
  name_->setToolTip(Paint::text(model.name));
  bar_->set(model.fraction, model.barColor);
  ViewParts::setFigure(*speed_, Paint::text(model.speed), speedWidth);
  setToolTip(Paint::text(model.help));
}

QString FanRowWidget::speedText() const {
  return speed_->text();
}

}  // namespace ostrel
