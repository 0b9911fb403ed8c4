/*
 * Builds a column of labels once and afterwards rewrites only their text. The constructor
 * subscribes to the monitor, whose callback runs refresh(); that reads the latest snapshot, the
 * temperature unit and the last error. summary() reads back what the labels show.
 */
#include "OstrelApp/Widgets/Shell/PopoverPanel.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/StatusItem/StatusTitle.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

PopoverPanel::PopoverPanel(AppModels& models, bool, QWidget* parent) : QWidget(parent), models_(models) {
  setFixedWidth(360);
  Paint::darkScheme(*this);
  auto* column = new QVBoxLayout(this);
  // Leaves the blocks 360 - 2 * 16 = 328 pixels of width.
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* brand = new QHBoxLayout;
  auto* mark = new QLabel;
  mark->setPixmap(Paint::symbol("thermometer.medium", 18, Qt::white, devicePixelRatioF()));
  auto* name = new QLabel("Ostrel");
  name->setStyleSheet("color: white; font-size: 15px; font-weight: 600;");
  brand->addWidget(mark);
  brand->addWidget(name);
  brand->addStretch(1);
  column->addLayout(brand);

  auto* card = new GlassPanel(14, false);
  auto* inside = new QVBoxLayout(card);
  inside->setContentsMargins(14, 14, 14, 14);
  figure_ = new QLabel;
  figure_->setStyleSheet("color: white; font-size: 30px; font-weight: bold;");
  detail_ = new QLabel;
  detail_->setStyleSheet("color: rgba(255,255,255,0.65); font-size: 12px;");
  inside->addWidget(figure_);
  inside->addWidget(detail_);
  column->addWidget(card);

  notice_ = new QLabel;
  notice_->setWordWrap(true);
  notice_->setStyleSheet("color: rgb(255,159,10); font-size: 12px;");
  column->addWidget(notice_);

  auto* open = new PillButton(Paint::text(ostrel::tr("Open Console")), true, Palette::accent);
  connect(open, &QAbstractButton::clicked, this, &PopoverPanel::openConsole);
  // The alignment keeps the button at its own width instead of stretching it across the column.
  column->addWidget(open, 0, Qt::AlignLeft);

  // Comes after all three labels exist, since refresh() writes to them. The direct call fills them
  // without waiting for the monitor's first notification.
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  refresh();
}

PopoverPanel::~PopoverPanel() {
  // The callback captures this panel, so it must be gone before the panel is; `models_` must
  // therefore outlive it.
  models_.monitor().unsubscribe(subscription_);
}

void PopoverPanel::refresh() {
  const Monitor& monitor = models_.monitor();
  bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  if (const auto& snapshot = monitor.snapshot()) {
    std::string title = StatusTitle::text(*snapshot, TitleMetric::hottest, fahrenheit);
    // Drops the title's first character, so " 61" shows as "61". The empty case is tested first
    // because substr(1) on an empty string throws.
    figure_->setText(Paint::text(title.empty() ? "—" : title.substr(1)));
    detail_->setText(Paint::text(StatusTitle::tooltip(*snapshot, fahrenheit)));
  } else {
    figure_->setText("—");
    detail_->setText(Paint::text(ostrel::tr("Waiting for temperature readings…")));
  }
  std::string notice = monitor.lastError().value_or("");
  notice_->setText(Paint::text(notice));
  // A hidden label takes no room in the layout, so no gap is left without an error.
  notice_->setHidden(notice.empty());
  // The width is fixed; this lets the height follow the new text and the notice's coming or going.
  adjustSize();
}

QString PopoverPanel::summary() const {
  return figure_->text() + "\n" + detail_->text();
}

void PopoverPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::backdrop(painter, QRectF(rect()), false, {});
}

}  // namespace ostrel
