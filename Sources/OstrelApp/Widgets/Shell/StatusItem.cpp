#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Components/SymbolTable.h"
#include "OstrelApp/Models/StatusItem/PopoverPlace.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/FansPageRules.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Shell/StatusNotifierItem.h"
#include "OstrelApp/Widgets/Support/AccessiblePopups.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/ScreenAreas.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCursor>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace ostrel {

namespace {

const char* const symbolName = "thermometer.medium";

// The monitor a point of the panel is on (else the primary one), and what its panels leave free.
StatusItem::ScreenRoom desktopArea(std::optional<QPoint> anchor) {
  QScreen* screen = ScreenAreas::screenAt(anchor);
  if (screen == nullptr) return {QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
  return {screen->geometry(), ScreenAreas::freeArea(*screen)};
}

PopoverPlace::Rect placeRect(const QRect& rect) {
  return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

std::optional<PopoverPlace::Point> placePoint(const std::optional<QPoint>& point) {
  if (!point) return std::nullopt;
  return PopoverPlace::Point{double(point->x()), double(point->y())};
}

QRect qRect(const PopoverPlace::Rect& rect) {
  return {qRound(rect.x), qRound(rect.y), qRound(rect.width), qRound(rect.height)};
}

}  // namespace

StatusItem::StatusItem(AppModels& models, QDBusConnection bus, bool installHelper, int hiddenCheckMs,
                       int panelGraceMs)
    : models_(models), pointer_([] { return QCursor::pos(); }), screenArea_(desktopArea) {
  Settings::registerDefaults(models_.defaults());
  models_.updates();
  // The background pulse recorder runs in the menu-bar mode only, from launch.
  models_.pulseRecorder().start();

  // The popover, a popup, is seen by a screen reader as the application's windows are.
  AccessiblePopups::install();
  // The popover is its own window; it takes its content's height up to the screen's room, also
  // when a notice appears or goes while it is open.
  popover_ = std::make_unique<PopoverView>(models_, false);
  popover_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  popover_->installEventFilter(this);
  // One reading of the pulse now, so that the first opening shows one rather than growing when
  // it comes.
  models_.systemPulse().sampleNow();

  // The panels' own protocol first; the tray icon only where no panel takes the item.
  for (int size : {16, 22, 32, 48}) symbolIcons_ << Paint::symbol(symbolName, size, Qt::white).toImage();
  // Drawn again once the symbols' files are read, where they were not yet.
  if (!Paint::symbolsRead()) Paint::whenSymbolsRead(this, [this] {
    symbolIcons_.clear();
    for (int size : {16, 22, 32, 48}) symbolIcons_ << Paint::symbol(symbolName, size, Qt::white).toImage();
    showTitleOnItem();
  });
  item_ = std::make_unique<StatusNotifierItem>(bus, Paint::text(SymbolTable::iconName(symbolName)),
                                               symbolIcons_);
  connect(item_.get(), &StatusNotifierItem::shownChanged, this, &StatusItem::statusNotifierShown);
  connect(item_.get(), &StatusNotifierItem::activated, this, [this](QPoint position) {
    togglePanel(position.isNull() ? std::nullopt : std::optional<QPoint>(position));
  });
  sayTooltip();
  item_->start();

  // The item cannot be seen (no panel shows it and there is no tray): say so in the popover and
  // open it at the top centre of the screen. At login the panel may start after the application:
  // an item still unseen at the check is given a grace before the popover says so, so that a
  // panel a few seconds late does not find it open (and closing again) for nothing.
  QTimer::singleShot(hiddenCheckMs, this, [this, panelGraceMs] {
    if (itemVisible()) return;
    QTimer::singleShot(panelGraceMs, this, [this] {
      if (itemVisible()) return;
      models_.monitor().setIconHidden(true);
      showPanel();
      openForHiddenItem_ = popover_->isVisible();
    });
  });

  models_.monitor().onUpdate = [this](const Snapshot& snapshot) { updateTitle(snapshot); };
  // The failsafe's beginning and end reach the title when the monitor hears them, not at the next sample.
  holdSubscription_ = models_.monitor().subscribe([this] {
    const auto& latest = models_.monitor().latest();
    if (latest && models_.monitor().failsafe().has_value() != titleHeld_) updateTitle(*latest);
  });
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
  bus.connect(QString(), QString(), "dev.ostrel", "settingsChanged", this,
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
  models_.monitor().unsubscribe(holdSubscription_);
  // Closed while everything is still whole: the monitor hears the popover go, and its views
  // redraw before any member is destroyed.
  popover_->hide();
  popover_->removeEventFilter(this);
}

void StatusItem::statusNotifierShown(bool shown) {
  showTitleOnItem();
  if (shown) {
    tray_.reset();
    forgetIconHidden();
    return;
  }
  if (tray_) return;
  tray_ = std::make_unique<QSystemTrayIcon>();
  trayIconKey_ = 0;
  showTitleOnTray();
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
    QRect icon = tray_->geometry();
    togglePanel(icon.isEmpty() ? std::nullopt : std::optional<QPoint>(icon.center()));
  });
  sayTooltip();
  tray_->show();
  forgetIconHidden();
}

// The popover's notice that nothing shows the icon goes once something does.
void StatusItem::forgetIconHidden() {
  if (!itemVisible()) return;
  if (models_.monitor().iconHidden()) models_.monitor().setIconHidden(false);
  // The popover opened for want of an item goes with that want: left open, the first click on the
  // item would only close it (a popup closes on a click outside it, and the click is then not
  // taken as one that opens it).
  if (openForHiddenItem_ && popover_->isVisible()) {
    popover_->hide();
    closedAt_.invalidate();
  }
  openForHiddenItem_ = false;
}

bool StatusItem::usesStatusNotifier() const {
  return item_->shown();
}

bool StatusItem::iconCarriesTitle() const {
  return item_->shown() && !item_->hostDrawsLabels();
}

void StatusItem::showTitleOnItem() {
  if (iconCarriesTitle()) {
    // The panel draws the icon alone: the number goes into it, and no label could repeat it.
    item_->setIcon({}, iconsFor(lastTitle_));
    item_->setLabel({});
  } else {
    item_->setIcon(Paint::text(SymbolTable::iconName(symbolName)), symbolIcons_);
    // The label needs no space before it: the panel sets it apart from the icon.
    item_->setLabel(Paint::text(lastTitle_).trimmed());
  }
}

QList<QImage> StatusItem::titleIcons(const std::string& title, bool held) {
  QList<QImage> icons;
  for (int size : {16, 22, 24, 32, 48, 64}) icons << trayImage(title, size, held);
  return icons;
}

// The icons show only the title's number: a title that changes around the same number (another
// unit, a fan's speed beside the temperature) keeps them, and a host is not told of a new icon.
const QList<QImage>& StatusItem::iconsFor(const std::string& title) {
  std::string shows = StatusTitle::iconText(title) + (titleHeld_ ? " held" : "");
  if (titleIconsShow_ != shows) {
    titleIcons_ = titleIcons(title, titleHeld_);
    titleIconsShow_ = std::move(shows);
    ++titleIconsDrawn_;
  }
  return titleIcons_;
}

void StatusItem::showTitleOnTray() {
  const QImage& image = iconsFor(lastTitle_).last();
  if (image.cacheKey() == trayIconKey_) return;
  trayIconKey_ = image.cacheKey();
  tray_->setIcon(QIcon(QPixmap::fromImage(image)));
}

bool StatusItem::itemVisible() const {
  return item_->shown() || (tray_ && QSystemTrayIcon::isSystemTrayAvailable());
}

QImage StatusItem::trayImage(const std::string& title, int pixels, bool held) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A dark tile under white ink reads on a light panel and on a dark one alike.
  QRectF tile(0, 0, pixels, pixels);
  QPainterPath path;
  path.addRoundedRect(tile, pixels * 0.22, pixels * 0.22);
  painter.fillPath(path, held ? Paint::color(Palette::orange) : QColor::fromRgbF(0.11f, 0.11f, 0.14f, 0.92f));
  QString number = Paint::text(StatusTitle::iconText(title));
  if (number.isEmpty()) {
    int glyph = qRound(pixels * 0.72);
    painter.drawPixmap(QRect((pixels - glyph) / 2, (pixels - glyph) / 2, glyph, glyph),
                       Paint::symbol(symbolName, glyph, Qt::white));
    return image;
  }
  QFont font;
  font.setBold(true);
  font.setPixelSize(qRound(pixels * 0.72));
  QRectF room = tile.adjusted(pixels * 0.04, pixels * 0.1, -pixels * 0.04, -pixels * 0.1);
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(number) > room.width())
    font.setPixelSize(font.pixelSize() - 1);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(tile, Qt::AlignCenter, number);
  return image;
}

void StatusItem::updateTitle(const Snapshot& snapshot) {
  const bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  const auto& hold = models_.monitor().failsafe();
  titleHeld_ = hold.has_value();
  auto update = writer_.update(snapshot, Settings::storedTitleMetric(models_.defaults()), fahrenheit,
                               FansPageRules::failsafeLine(fahrenheit, hold));
  // The tray icon is redrawn only while a tray shows it: without one, Qt's stand-in for it can
  // only complain at each new picture (every sample), and nobody would see it.
  const bool trayShown = tray_ && QSystemTrayIcon::isSystemTrayAvailable();
  if (update.title) {
    lastTitle_ = *update.title;
    showTitleOnItem();
    if (trayShown) showTitleOnTray();
  }
  if (update.tooltip) lastTooltip_ = *update.tooltip;
  if (tooltipHeld_ && !popover_->isVisible() && pointerAtItem()) tooltipHeld_ = false;
  if (update.tooltip || !tooltipHeld_) sayTooltip();
}

bool StatusItem::pointerAtItem() const {
  if (!itemAt_) return false;
  // About an icon's size around where it was clicked.
  const QPoint away = pointer_() - *itemAt_;
  return std::abs(away.x()) <= 24 && std::abs(away.y()) <= 24;
}

void StatusItem::sayTooltip() {
  const QString text = tooltipHeld_ ? QString() : Paint::text(lastTooltip_);
  // Held, the item gives no title either: a host draws the title where the tooltip is empty.
  item_->setTitle(tooltipHeld_ ? QString() : QStringLiteral("Ostrel"));
  item_->setToolTip(tooltipHeld_ ? QString() : QStringLiteral("Ostrel"), text);
  // Without a tray Qt's stand-in for the icon can only complain at each change.
  if (tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    const QString tip = tooltipHeld_ ? QString() : text.isEmpty() ? QStringLiteral("Ostrel") : text;
    if (tray_->toolTip() != tip) tray_->setToolTip(tip);
  }
}

QString StatusItem::tooltip() const {
  const auto [title, description] = item_->toolTip();
  return description.isEmpty() ? title : title + "\n" + description;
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

void StatusItem::togglePanel(std::optional<QPoint> position) {
  if (position) itemAt_ = position;
  if (popover_->isVisible()) {
    popover_->hide();
    return;
  }
  // The click on the item that closed the popover (a click outside a popup closes it) reaches the
  // item right after: it must not open it again.
  if (closedAt_.isValid() && closedAt_.elapsed() < 300) return;
  showPanel(position);
}

void StatusItem::showApplication() {
  if (!itemVisible()) {
    MainWindow::show(models_, std::nullopt, {});
    return;
  }
  // By the item, as a click on it opens the popover: where it was last clicked, else where the
  // tray shows it, else where panels keep their items on the primary screen.
  std::optional<QPoint> at = itemAt_;
  if (!at && tray_ && !tray_->geometry().isEmpty()) at = tray_->geometry().center();
  if (!at) {
    const ScreenRoom screen = screenArea_(std::nullopt);
    const PopoverPlace::Point likely = PopoverPlace::likelyItem(placeRect(screen.monitor), placeRect(screen.free));
    at = QPoint(qRound(likely.x), qRound(likely.y));
  }
  showPanel(at);
}

void StatusItem::showPanel(std::optional<QPoint> position) {
  if (popover_->isVisible()) return;
  Monitor& monitor = models_.monitor();
  bool was = monitor.popoverOpen;
  monitor.popoverOpen = true;
  if (!was) monitor.visibilityChanged();
  openedAt_ = position;
  openedIn_ = screenArea_(position).free;
  // Inside what the panels leave free, and never over the item.
  openedRoom_ = qRect(PopoverPlace::room(placeRect(openedIn_), placePoint(openedAt_)));
  popover_->setRoom(PopoverView::roomIn(openedRoom_));
  // Closed, the popover followed nothing; it is brought up to date and laid out before it is
  // shown, so that its first frame is its last.
  popover_->prepareOpening();
  popover_->move(popoverOrigin(popover_->size()));
  popover_->show();
  popover_->activateWindow();
  tooltipHeld_ = true;
  sayTooltip();
}

QPoint StatusItem::popoverOrigin(QSize size) const {
  const PopoverPlace::Point origin = PopoverPlace::origin(size.width(), size.height(), placeRect(openedRoom_),
                                                          placeRect(openedIn_), placePoint(openedAt_));
  return {qRound(origin.x), qRound(origin.y)};
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
  // Grown or shrunk while open, the popover stays by the panel: above one at the bottom, it
  // moves up as it grows.
  if (watched == popover_.get() && event->type() == QEvent::Resize && popover_->isVisible()) {
    const QPoint origin = popoverOrigin(popover_->size());
    if (popover_->pos() != origin) popover_->move(origin);
  }
  if (watched == popover_.get() && event->type() == QEvent::Hide) {
    closedAt_.start();
    openForHiddenItem_ = false;
    if (tooltipHeld_ && (!itemAt_ || pointerAtItem())) {
      tooltipHeld_ = false;
      sayTooltip();
    }
    Monitor& monitor = models_.monitor();
    bool was = monitor.popoverOpen;
    monitor.popoverOpen = false;
    if (was) monitor.visibilityChanged();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ostrel
