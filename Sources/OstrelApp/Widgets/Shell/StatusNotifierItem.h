#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>

#include <utility>
#include <QString>

class QDBusServiceWatcher;

namespace ostrel {

class StatusNotifierInterface;

// The menu-bar item as the desktops' panels speak it: a StatusNotifierItem on the session bus
// (object /StatusNotifierItem, interface org.kde.StatusNotifierItem) registered with the panel's
// org.kde.StatusNotifierWatcher. It carries the icon by theme name and as pixels, the tooltip, and
// the title as its text label ("XAyatanaLabel"), which the hosts that show labels draw beside the
// icon at the panel's own size and colour. Which panel runs the watcher is found out on each
// registration (StatusHost), so that the caller can put the title into the icon where the panel
// draws no labels. A host's click arrives as activated().
class StatusNotifierItem : public QObject {
  Q_OBJECT
 public:
  // `iconName` is the icon theme's name for the symbol; `icons` the same drawn at the sizes offered,
  // for hosts that want pixels.
  StatusNotifierItem(QDBusConnection bus, QString iconName, QList<QImage> icons, QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  // Publishes the item and registers it with the watcher, now and whenever a watcher appears.
  // shownChanged() tells the outcome; without a session bus or a watcher it says false at once.
  void start();
  // Whether a watcher took the item and says a panel (a host) shows its items.
  bool shown() const { return shown_; }
  // Whether the panel behind the watcher is known to draw the label (StatusHost::drawsLabels);
  // false while no watcher is known.
  bool hostDrawsLabels() const { return hostDrawsLabels_; }
  // The bus name the item was registered under.
  const QString& serviceName() const { return serviceName_; }

  // The icon by theme name (empty for none, so that hosts take the pixels) and as pixels, one
  // image per size offered.
  void setIcon(const QString& iconName, const QList<QImage>& icons);
  const QString& iconName() const { return iconName_; }
  // How often the icons were turned into the protocol's pixels: once after each change, at the
  // first time a host asks for them.
  int pixmapConversions() const;
  void setLabel(const QString& label);
  // The item's name ("Ostrel"), which hosts draw as its tooltip where it gives none, and use for
  // it in their lists.
  void setTitle(const QString& title);
  const QString& title() const { return title_; }
  void setToolTip(const QString& title, const QString& description);
  // The tooltip the item gives its host: its title and description.
  std::pair<QString, QString> toolTip() const { return {toolTipTitle_, toolTipText_}; }
  const QString& label() const { return label_; }

 signals:
  // Said when shown() or hostDrawsLabels() changed, and always once after start().
  void shownChanged(bool shown);
  // The host asked for the item's window or menu at this screen position ((0, 0) when it gave
  // none).
  void activated(QPoint position);

 private slots:
  void askForHost();

 private:
  friend class StatusNotifierInterface;
  void registerWithWatcher();
  void identifyHost();
  void setShown(bool shown);

  QDBusConnection bus_;
  QString serviceName_;
  StatusNotifierInterface* interface_ = nullptr;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool shown_ = false;
  bool known_ = false;
  bool hostDrawsLabels_ = false;
  bool announcedLabels_ = false;  // hostDrawsLabels_ as last said by shownChanged()
  QString iconName_;
  QList<QImage> icons_;
  QString label_;
  QString title_ = QStringLiteral("Ostrel");
  QString toolTipTitle_;
  QString toolTipText_;
};

}  // namespace ostrel
