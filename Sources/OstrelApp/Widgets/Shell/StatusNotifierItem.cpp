/*
 * Exports a tray item over D-Bus under the StatusNotifierItem protocol and reports whether a panel
 * currently shows it. start() publishes the object and a bus name of its own, then registers with
 * the watcher; once the watcher accepts, the item asks it whether a host is present, and
 * setShown() passes the answer on through shownChanged. The setters store the new value and signal
 * the change, and the exported interface object reads those stored values when a host asks for a
 * property. Clicks travel the other way, from the interface's slots to the item's activated
 * signal. The calls to the watcher are asynchronous, so their answers need a running event loop.
 */
#include "OstrelApp/Widgets/Shell/StatusNotifierItem.h"

#include "AgentCore/Processes/ProcessTable.h"
#include "OstrelApp/Models/StatusItem/StatusHost.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QtEndian>

#include <atomic>
#include <optional>

// The protocol's two structured values: an icon as pixels, (width, height, ARGB32 bytes in network
// order), and the tooltip, (icon name, icons, title, description).
struct StatusIconPixmap {
  int width = 0;
  int height = 0;
  // Rows follow each other without padding, so the length is width * height * 4: a 22 by 22 icon
  // takes 1936 bytes.
  QByteArray pixels;
};
using StatusIconPixmaps = QList<StatusIconPixmap>;
struct StatusToolTip {
  QString iconName;
  StatusIconPixmaps icons;
  QString title;
  QString description;
};
// Qt reads properties through QVariant, which needs these declarations; the streaming operators
// below are tied to the types by qDBusRegisterMetaType in the item's constructor.
Q_DECLARE_METATYPE(StatusIconPixmap)
Q_DECLARE_METATYPE(StatusToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconPixmap& icon) {
  // The order and types of the fields make the D-Bus signature (iiay), which hosts expect exactly;
  // changing either breaks the icon for them.
  argument.beginStructure();
  argument << icon.width << icon.height << icon.pixels;
  argument.endStructure();
  return argument;
}

// qDBusRegisterMetaType needs a reading operator as well as a writing one; it must take the fields
// in the order they were written.
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconPixmap& icon) {
  argument.beginStructure();
  argument >> icon.width >> icon.height >> icon.pixels;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusToolTip& tip) {
  argument.beginStructure();
  // With the nested icon list this gives the signature (sa(iiay)ss).
  argument << tip.iconName << tip.icons << tip.title << tip.description;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusToolTip& tip) {
  argument.beginStructure();
  argument >> tip.iconName >> tip.icons >> tip.title >> tip.description;
  argument.endStructure();
  return argument;
}

namespace ostrel {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

// The protocol's pixels: each image as it is, ARGB32 in network byte order.
StatusIconPixmaps pixmaps(const QList<QImage>& images) {
  StatusIconPixmaps result;
  for (const QImage& image : images) {
    // A null image is left out, so the result can be shorter than the input, or empty.
    if (image.isNull()) continue;
    // The tray images are premultiplied; this conversion restores straight alpha and gives one
    // 32-bit value, 0xAARRGGBB, for each pixel.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusIconPixmap icon{argb.width(), argb.height(), {}};
    // The cast comes before the multiplication, so the product is computed in qsizetype and not in
    // int.
    icon.pixels.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(icon.pixels.data());
    for (int y = 0; y < argb.height(); ++y) {
      // The source is fetched row by row because QImage gives access by scan line, while the
      // output runs on as one packed array.
      const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
      // The pixel 0x80FF0000 is stored as the bytes 80 FF 00 00, whatever the machine's own byte
      // order.
      for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    result << icon;
  }
  return result;
}

}  // namespace

// What the bus sees of the item: the protocol's properties, methods and signals.
class StatusNotifierInterface : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(StatusIconPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ empty)
  Q_PROPERTY(StatusIconPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ empty)
  Q_PROPERTY(StatusIconPixmaps AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ empty)
  Q_PROPERTY(StatusToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(QString XAyatanaLabel READ label)
  Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
  Q_PROPERTY(unsigned XAyatanaOrderingIndex READ orderingIndex)

 public:
  // As a child of the item it is deleted with it, so the reference cannot outlive its target.
  explicit StatusNotifierInterface(StatusNotifierItem& item) : QObject(&item), item_(item) {}

  QString category() const { return QStringLiteral("Hardware"); }
  QString id() const { return QStringLiteral("dev.ostrel.app"); }
  QString title() const { return item_.title_; }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString iconName() const { return item_.iconName_; }
  // Converted at the first ask after the icon changed: a panel asks at each of its redraws.
  StatusIconPixmaps iconPixmap() const {
    if (!converted_) {
      converted_ = pixmaps(item_.icons_);
      ++conversions_;
    }
    return *converted_;
  }
  void iconChanged() {
    // The cache is dropped before the signal goes out, as a host answers NewIcon by reading
    // IconPixmap and must not get the old picture.
    converted_.reset();
    emit NewIcon();
  }
  int conversions() const { return conversions_; }
  QString empty() const { return {}; }
  StatusIconPixmaps noPixmaps() const { return {}; }
  StatusToolTip toolTip() const { return {{}, {}, item_.toolTipTitle_, item_.toolTipText_}; }
  // The item has no menu of its own: a click of either button opens the popover.
  bool itemIsMenu() const { return false; }
  QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }
  QString label() const { return item_.label_; }
  // The widest text the label takes, so a host can keep its width while the digits change.
  QString labelGuide() const { return QStringLiteral("100°"); }
  unsigned orderingIndex() const { return 0; }

 public slots:
  // The three kinds of click end in the same signal. StatusItem reads the point (0, 0) as no
  // position given.
  void Activate(int x, int y) { emit item_.activated(QPoint(x, y)); }
  void SecondaryActivate(int x, int y) { emit item_.activated(QPoint(x, y)); }
  void ContextMenu(int x, int y) { emit item_.activated(QPoint(x, y)); }
  void Scroll(int, const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);
  void XAyatanaNewLabel(const QString& label, const QString& guide);

 private:
  StatusNotifierItem& item_;
  // Mutable because the const property getter fills it; empty means the icon changed since the
  // last conversion, or none was made yet.
  mutable std::optional<StatusIconPixmaps> converted_;  // item_.icons_ in the protocol's pixels
  mutable int conversions_ = 0;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString iconName, QList<QImage> icons,
                                       QObject* parent)
    : QObject(parent), bus_(std::move(bus)), iconName_(std::move(iconName)), icons_(std::move(icons)) {
  // The static initialiser runs once per process, however many items are made, and before start()
  // exports properties of these types.
  static const bool registered = [] {
    qDBusRegisterMetaType<StatusIconPixmap>();
    qDBusRegisterMetaType<StatusIconPixmaps>();
    qDBusRegisterMetaType<StatusToolTip>();
    return true;
  }();
  (void)registered;
  // The protocol's name for an item: one per process and item.
  static std::atomic<int> counter{0};
  // The second item of process 4321 is named org.kde.StatusNotifierItem-4321-2.
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(++counter);
}

StatusNotifierItem::~StatusNotifierItem() {
  // Without an interface start() never published anything, so there is nothing to withdraw.
  if (interface_ == nullptr) return;
  bus_.unregisterObject(itemPath);
  bus_.unregisterService(serviceName_);
}

void StatusNotifierItem::start() {
  if (!bus_.isConnected()) {
    setShown(false);
    return;
  }
  if (interface_ == nullptr) {
    interface_ = new StatusNotifierInterface(*this);
    // The object is exported before the watcher hears of the item, so a host that asks at once
    // finds its properties.
    bus_.registerObject(itemPath, interface_,
                        QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                            QDBusConnection::ExportAllSignals);
    bus_.registerService(serviceName_);
    // A panel started (or restarted) later takes the item then; one that ends drops it.
    watcher_ = new QDBusServiceWatcher(
        watcherService, bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setShown(false); });
    // Both signals lead to a fresh question instead of being taken as the answer: when one host
    // leaves, another may remain.
    bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"),
                 this, SLOT(askForHost()));
    bus_.connect(watcherService, watcherPath, watcherService,
                 QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(askForHost()));
  }
  registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
  QDBusConnectionInterface* daemon = bus_.interface();
  if (daemon == nullptr || !daemon->isServiceRegistered(watcherService).value()) {
    setShown(false);
    return;
  }
  // Done before the calls below, so that the label answer is up to date when setShown() announces
  // the item. It also relies on the null check of the daemon above.
  identifyHost();
  // Asynchronous: the watcher may be slow, or even live in this process.
  QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                     QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
    pending->deleteLater();
    if (pending->isError()) {
      setShown(false);
      return;
    }
    // Acceptance by the watcher does not mean that something draws the item; that takes a
    // registered host.
    askForHost();
  });
}

// Which panel runs the watcher: the program of the connection that owns the watcher's name, and
// which known panels' names that connection owns too. Only the bus daemon is asked, never the
// watcher, so this cannot wait on a panel that is slow to answer.
void StatusNotifierItem::identifyHost() {
  QDBusConnectionInterface* daemon = bus_.interface();
  // This is the connection's unique name, such as :1.42, so comparing owners tells whether two
  // names belong to one connection. It is empty if the watcher left in the meantime.
  const QString owner = daemon->serviceOwner(watcherService).value();
  std::string program;
  std::vector<std::string> names;
  if (!owner.isEmpty()) {
    const QDBusReply<uint> pid = daemon->servicePid(owner);
    if (pid.isValid() && pid.value() > 0)
      program = ProcessTable::pidPath(static_cast<int32_t>(pid.value())).value_or("");
    for (const std::string& name : StatusHost::busNamesToAsk()) {
      if (daemon->serviceOwner(QString::fromStdString(name)).value() == owner) names.push_back(name);
    }
  }
  // Set even when nothing was found, so that a previous panel's answer does not linger.
  hostDrawsLabels_ = StatusHost::drawsLabels(program, names);
}

void StatusNotifierItem::askForHost() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
    pending->deleteLater();
    QDBusMessage reply = pending->reply();
    // An error, an empty reply or a value of another type than a variant counts as no host.
    bool host = !pending->isError() && !reply.arguments().isEmpty() &&
                reply.arguments().first().value<QDBusVariant>().variant().toBool();
    setShown(host);
  });
}

void StatusNotifierItem::setShown(bool shown) {
  // The first answer is always said, also "hidden", so that the caller can fall back.
  if (known_ && shown == shown_ && hostDrawsLabels_ == announcedLabels_) return;
  // Stored before the signal, because StatusItem's slot asks the item for its state while it runs.
  known_ = true;
  shown_ = shown;
  announcedLabels_ = hostDrawsLabels_;
  emit shownChanged(shown);
}

void StatusNotifierItem::setIcon(const QString& iconName, const QList<QImage>& icons) {
  // Images are compared by content, but a list that still shares its data with the stored one
  // compares equal at once, so repeating the same icons is cheap.
  if (iconName == iconName_ && icons == icons_) return;
  iconName_ = iconName;
  icons_ = icons;
  // Before start() there is no interface to signal through; the stored value is simply read at a
  // host's first ask.
  if (interface_) interface_->iconChanged();
}

int StatusNotifierItem::pixmapConversions() const {
  return interface_ ? interface_->conversions() : 0;
}

void StatusNotifierItem::setLabel(const QString& label) {
  if (label == label_) return;
  label_ = label;
  // Unlike the other change signals sent here, this one carries the new value itself, with the
  // width guide.
  if (interface_) emit interface_->XAyatanaNewLabel(label_, interface_->labelGuide());
}

void StatusNotifierItem::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  if (interface_) emit interface_->NewTitle();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& description) {
  if (title == toolTipTitle_ && description == toolTipText_) return;
  toolTipTitle_ = title;
  toolTipText_ = description;
  if (interface_) emit interface_->NewToolTip();
}

}  // namespace ostrel

#include "StatusNotifierItem.moc"
