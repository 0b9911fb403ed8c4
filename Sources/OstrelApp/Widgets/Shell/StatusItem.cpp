#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Views/PopoverView.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

StatusItem::StatusItem(AppModels& models, bool installHelper, int hiddenCheckMs) : models_(models) {
  Settings::registerDefaults(models_.defaults());
  models_.updates();
  // The background pulse recorder runs in the menu-bar mode only, from launch.
  models_.pulseRecorder().start();

  popover_ = std::make_unique<QWidget>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
  popover_->installEventFilter(this);
  auto* layout = new QVBoxLayout(popover_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The window always takes the panel's own size, also when a notice appears or goes while open.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  panel_ = new PopoverView(models_, false);
  layout->addWidget(panel_);

  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(QIcon(QPixmap::fromImage(titleImage("", 2.0))));
  tray_->setToolTip("Ostrel");
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason) { togglePanel(); });
  tray_->show();

  // The tray cannot be seen (no tray on this desktop): say so in the popover and open it under
  // the top centre of the screen.
  QTimer::singleShot(hiddenCheckMs, this, [this] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      models_.monitor().setIconHidden(true);
      showPanel();
    }
  });

  models_.monitor().onUpdate = [this](const Snapshot& snapshot) { updateTitle(snapshot); };
  // A click on one of our notifications: a slowdown alert's program is marked in the pulse card,
  // and the panel opens.
  models_.notifier().onClick = [this](const Notifier::UserInfo& userInfo) {
    models_.pulseRecorder().notificationClicked(userInfo);
    showPanel();
  };
  if (installHelper) models_.monitor().beginSetup();

  // Another process changed the settings: re-read, normalise, reschedule and redraw.
  // The signal "settingsChanged" of the interface "dev.ostrel" on the session bus stands for the
  // distributed notification "dev.ostrel.settingsChanged".
  QDBusConnection::sessionBus().connect(QString(), QString(), "dev.ostrel", "settingsChanged", this,
                                        SLOT(distributedSettingsChanged()));
  defaultsObserver_ = models_.defaults().observe([this] {
    QMetaObject::invokeMethod(
        this, [this] { settingsChanged(false); }, Qt::QueuedConnection);
  });
}

StatusItem::~StatusItem() {
  models_.notifier().onClick = nullptr;
  models_.defaults().unobserve(defaultsObserver_);
  models_.monitor().onUpdate = nullptr;
  // Closed while everything is still whole: the monitor hears the popover go, and its views
  // redraw before any member is destroyed.
  popover_->hide();
  popover_->removeEventFilter(this);
}

QImage StatusItem::titleImage(const std::string& title, qreal ratio) {
  QFont font;
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  font.setStyleHint(QFont::Monospace);
  QString text = Paint::text(title);
  int textWidth = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text) + 2;
  QSize size(22 + textWidth, 22);
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawPixmap(QPointF(3, 3), Paint::symbol("thermometer.medium", 16, Qt::white, ratio));
  if (!text.isEmpty()) {
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(20, 0, textWidth + 2, 22), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  return image;
}

void StatusItem::updateTitle(const Snapshot& snapshot) {
  auto update = writer_.update(snapshot, Settings::storedTitleMetric(models_.defaults()),
                               models_.defaults().boolean(Settings::fahrenheit));
  if (update.title) {
    lastTitle_ = *update.title;
    tray_->setIcon(QIcon(QPixmap::fromImage(titleImage(lastTitle_, 2.0))));
  }
  if (update.tooltip) tray_->setToolTip(Paint::text(*update.tooltip));
}

void StatusItem::settingsChanged(bool reschedule) {
  Settings::normalize(models_.defaults());
  auto language = models_.defaults().string(Settings::language);
  L10n::apply(language);
  if (reschedule) models_.monitor().reschedule();
  if (const auto& latest = models_.monitor().latest()) updateTitle(*latest);
}

void StatusItem::distributedSettingsChanged() {
  models_.defaults().synchronize();
  settingsChanged(true);
}

bool StatusItem::panelShown() const {
  return popover_->isVisible();
}

void StatusItem::closePanel() {
  popover_->hide();
}

void StatusItem::togglePanel() {
  if (popover_->isVisible())
    popover_->hide();
  else
    showPanel();
}

void StatusItem::showPanel() {
  if (popover_->isVisible()) return;
  Monitor& monitor = models_.monitor();
  bool was = monitor.popoverOpen;
  monitor.popoverOpen = true;
  if (!was) monitor.visibilityChanged();
  popover_->adjustSize();
  QRect anchor = tray_->geometry();
  if (anchor.isEmpty()) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    anchor = QRect(area.center().x(), area.top(), 1, 1);
  }
  popover_->move(anchor.center().x() - popover_->width() / 2, anchor.bottom() + 4);
  popover_->show();
  popover_->activateWindow();
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popover_.get() && event->type() == QEvent::Hide) {
    Monitor& monitor = models_.monitor();
    bool was = monitor.popoverOpen;
    monitor.popoverOpen = false;
    if (was) monitor.visibilityChanged();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ostrel
