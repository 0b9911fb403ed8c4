/*
 * Builds the settings page and keeps its controls in step with the stored settings, the login
 * item, the notification permission and the fan helper. build() runs once, from the constructor:
 * it fills the controls from the stored values and connects handlers that write a change at once,
 * without a separate apply step. The refresh methods carry state the other way, from the models to
 * the controls, and run after a change made here, at a notice from the login item or the monitor,
 * and when the page is shown or the application becomes active. The two notice panels are refilled
 * when what they say has changed.
 */
#include "OstrelApp/Widgets/Settings/SettingsPage.h"

#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Models/Views/SettingsRules.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/Stepper.h"
#include "OstrelApp/Widgets/Components/SwitchControl.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Bundle/OstrelInstall.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include "OstrelApp/Widgets/Agents/AgentAccessRow.h"
#include "Platform/SystemPaths.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

namespace {

// One titled group: the title above one glass panel holding the rows.
struct Section {
  // The whole group, to be put into the page's column; `rows` is the layout inside its panel,
  // where the rows go.
  QWidget* widget;
  QVBoxLayout* rows;
};

// The group is made without a parent; it gets one when the caller adds it to the page's column.
Section section(const std::string& title) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = ViewParts::label(title, 13, Palette::whiteAt(0.6), QFont::DemiBold);
  heading->setContentsMargins(4, 0, 0, 0);
  column->addWidget(heading);
  auto* panel = new GlassPanel(14, false);
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  column->addWidget(panel);
  return {box, rows};
}

// The separator under every row but the group's last: 1 high, 7 % white, inset 16 on the leading side.
QWidget* separator() {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(16, 0, 0, 0);
  layout->addWidget(ViewParts::divider(0.07));
  line->setFixedHeight(1);
  return line;
}

// Puts a stretching label before an optional control. `labelOut` hands the label back for a row
// whose text changes later, as the threshold's does.
QWidget* row(const std::string& label, QWidget* control, QLabel** labelOut = nullptr) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(16, 11, 16, 11);
  auto* text = ViewParts::label(label, 13, Palette::whiteAt(0.9));
  layout->addWidget(text, 1);
  if (control) {
    // Gives the control a spoken name, since the visible label is a separate widget; a caller that
    // wants another name has to set it after this call.
    control->setAccessibleName(Paint::text(label));
    layout->addWidget(control);
  }
  if (labelOut) *labelOut = text;
  return line;
}

void addRow(QVBoxLayout* rows, QWidget* line, bool last) {
  rows->addWidget(line);
  if (!last) rows->addWidget(separator());
}

SwitchControl* switchControl(bool on) {
  auto* control = new SwitchControl;
  // Set before the caller connects its handler, so the initial state is not taken for a change and
  // stored again.
  control->setChecked(on);
  return control;
}

// The callers cast this panel's layout back to QVBoxLayout to refill it, so the layout has to stay
// of that type.
QWidget* noticePanel() {
  auto* panel = new GlassPanel(12, false);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  return panel;
}

QWidget* noticeLine(const std::string& symbol, const std::string& text) {
  auto* box = new QWidget;
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  // Aligned to the top, so that the symbol stays beside the first line when the text wraps.
  line->addWidget(ViewParts::symbol(symbol, 14, Palette::whiteAt(0.8)), 0, Qt::AlignTop);
  line->addWidget(ViewParts::label(text, 13, Palette::whiteAt(0.8), QFont::Normal, true), 1);
  return box;
}

// The running application's folder, when it runs from one.
std::optional<std::filesystem::path> runningFolder() {
  if (const auto& bundle = AppInfo::main()) return bundle->root;
  return std::nullopt;
}

// Where this application runs from, as About shows it: its folder, or its program outside one.
std::string runningShown() {
  const auto running = runningFolder();
  return running ? running->string() : QCoreApplication::applicationFilePath().toStdString();
}

QLabel* errorText(const std::string& text) {
  auto* label = ViewParts::label(text, 13, Palette::orange, QFont::Normal, true);
  // Selectable, so that the user can copy the message.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

// The running folder is looked up here and copied into the install read, so the worker does not
// have to ask AppInfo for it.
SettingsPage::SettingsPage(PageModels& models, QWidget* parent)
    : QWidget(parent),
      models_(models),
      loginItem_(&models.loginItem()),
      installRead_(models.loop(), [running = runningFolder()] { return OstrelInstall::installed(running); }) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(20);
  // The autostart entry is read and written on a worker: the switch shows the state last read and
  // follows each answer.
  loginSubscription_ = loginItem_->subscribe([this] { refreshLoginItem(); });
  // Asked for after subscribing, so that the answer is not missed; build() fills the switch with
  // what is known until then.
  loginItem_->refresh();
  build();
  // The permission's answers arrive without a notice of their own: the panel follows at each
  // publication of the monitor, as the helper row does.
  subscription_ = models_.monitor().subscribe([this] {
    refreshHelper();
    refreshNotifications();
  });
  // Coming back to the application (after changing the login items elsewhere) reads them again.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // A hidden page does nothing here, as showEvent() reads the same things when it appears.
    if (state != Qt::ApplicationActive || !isVisible()) return;
    models_.notifications().refresh();
    loginItem_->refresh();
    // Draws what is known now; the result of the read just asked for arrives through the
    // subscription.
    refreshLoginItem();
  });
}

// Both callbacks hold this page's pointer and the models can outlive the page. The connections and
// the timer made with the page as context are ended by Qt.
SettingsPage::~SettingsPage() {
  models_.monitor().unsubscribe(subscription_);
  loginItem_->unsubscribe(loginSubscription_);
}

void SettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asks for the permission's state, then draws the one known so far.
  models_.notifications().refresh();
  refreshNotifications();
  // The notification centre answers on its own time; the panel looks again shortly after.
  QTimer::singleShot(500, this, [this] { refreshNotifications(); });
  loginItem_->refresh();
  refreshLoginItem();
}

// Order matters within each control: it gets its value first and its handler after, so filling the
// page stores nothing. The closing refresh() needs the controls of all sections to exist.
void SettingsPage::build() {
  UserDefaults& defaults = models_.defaults();

  // General.
  auto general = section(ostrel::tr("General"));
  language_ = new Picker;
  // A language never stored counts as "system".
  std::string stored = defaults.string(Settings::language).value_or("system");
  for (const auto& [title, value] : SettingsRules::languageOptions()) {
    language_->addItem(Paint::text(title), Paint::text(value));
    // The item just added is the last one, hence count() - 1. If no option matches, the picker
    // stays on its first item.
    if (value == stored) language_->setCurrentIndex(language_->count() - 1);
  }
  // activated is sent for a choice by the user and not for setCurrentIndex(), so selecting an item
  // in code writes nothing.
  connect(language_, &QComboBox::activated, this, [this](int index) {
    std::string value = language_->itemData(index).toString().toStdString();
    // The language is in force before the value is stored, so the view rebuilt by that store
    // already gets its texts in the new language.
    L10n::apply(value);
    // Last: the main window rebuilds its view (this page included) when the stored language changes.
    Settings::store(models_.defaults(), Settings::language, value);
  });
  addRow(general.rows, row(ostrel::tr("Language"), language_), false);

  metric_ = new Picker;
  TitleMetric metric = Settings::storedTitleMetric(defaults);
  for (TitleMetric option : TitleMetrics::allCases) {
    // The label is for the eye and the raw value travels as item data, so the stored choice does
    // not depend on the wording.
    metric_->addItem(Paint::text(TitleMetrics::label(option)),
                     QString::fromUtf8(TitleMetrics::rawValue(option).data()));
    if (option == metric) metric_->setCurrentIndex(metric_->count() - 1);
  }
  connect(metric_, &QComboBox::activated, this, [this](int index) {
    Settings::store(models_.defaults(), Settings::titleMetric,
                    metric_->itemData(index).toString().toStdString());
  });
  addRow(general.rows, row(ostrel::tr("Menu bar shows"), metric_), false);

  interval_ = new Picker;
  double interval = Settings::intervalValue(defaults.number(Settings::interval));
  for (const auto& [title, value] : SettingsRules::intervalOptions()) {
    interval_->addItem(Paint::text(title), value);
    // Compared exactly, so a value is selected when it equals one of the options to the last bit.
    if (value == interval) interval_->setCurrentIndex(interval_->count() - 1);
  }
  connect(interval_, &QComboBox::activated, this, [this](int index) {
    // Stored before reschedule(), which is not handed the new interval.
    Settings::store(models_.defaults(), Settings::interval, interval_->itemData(index).toDouble());
    models_.monitor().reschedule();
  });
  addRow(general.rows, row(ostrel::tr("Update every"), interval_), false);

  fahrenheit_ = switchControl(defaults.boolean(Settings::fahrenheit));
  // The threshold's range, value and label all depend on the unit, so refreshAlerts() works them
  // out again.
  connect(fahrenheit_, &QAbstractButton::toggled, this, [this](bool on) {
    Settings::store(models_.defaults(), Settings::fahrenheit, on);
    refreshAlerts();
  });
  addRow(general.rows, row(ostrel::tr("Fahrenheit"), fahrenheit_), false);

  // No "Show in Dock" row: this desktop has no dock for the application to appear in, so a switch
  // would change nothing. The setting itself stays registered and stored as it was.

  launchAtLogin_ = switchControl(loginItem_->requested());
  // clicked rather than toggled: refreshLoginItem() calls setChecked(), which sends toggled but
  // not clicked, so following the model is not mistaken for a request by the user.
  connect(launchAtLogin_, &QAbstractButton::clicked, this, [this](bool on) {
    loginItem_->setRequested(on);
    // Sets the switch to what the model now reports, which need not be what was clicked.
    refreshLoginItem();
  });
  addRow(general.rows, row(ostrel::tr("Launch at login"), launchAtLogin_), true);
  column_->addWidget(general.widget);

  loginNotice_ = noticePanel();
  // Kept so that refreshLoginItem() can refill the panel; the cast fits the layout noticePanel()
  // makes.
  loginNoticeBox_ = static_cast<QVBoxLayout*>(loginNotice_->layout());
  column_->addWidget(loginNotice_);

  // Alerts.
  auto alerts = section(ostrel::tr("Alerts"));
  slowdown_ = switchControl(defaults.boolean(Settings::slowdownAlerts));
  connect(slowdown_, &QAbstractButton::toggled, this, [this](bool on) {
    Settings::store(models_.defaults(), Settings::slowdownAlerts, on);
    // The permission is asked for when an alert is switched on, not when it is switched off.
    if (on) models_.notifications().request();
    // The notification panel's visibility depends on both alert switches, so either handler has to
    // come through here.
    refreshAlerts();
  });
  addRow(alerts.rows, row(ostrel::tr("Warn me before my Mac gets slow"), slowdown_), false);
  alerts_ = switchControl(defaults.boolean(Settings::alertsEnabled));
  alerts_->setObjectName("alertsEnabled");
  connect(alerts_, &QAbstractButton::toggled, this, [this](bool on) {
    Settings::store(models_.defaults(), Settings::alertsEnabled, on);
    if (on) models_.notifications().request();
    refreshAlerts();
  });
  // Added without addRow(), because the separator below must be kept in a member: it is hidden
  // together with the threshold row.
  alerts.rows->addWidget(row(ostrel::tr("Alert when hot"), alerts_));
  alertSeparator_ = separator();
  alerts.rows->addWidget(alertSeparator_);
  threshold_ = new Stepper;
  threshold_->setObjectName("threshold");
  // `value` is in the unit shown. It is converted for storing, and the label is then made from the
  // number read back, so it tells what was stored rather than what was typed or stepped.
  connect(threshold_, &Stepper::valueChanged, this, [this](double value) {
    bool f = models_.defaults().boolean(Settings::fahrenheit);
    Settings::store(models_.defaults(), Settings::alertThreshold, SettingsRules::storedThreshold(value, f));
    thresholdLabel_->setText(
        Paint::text(SettingsRules::thresholdLabel(models_.defaults().number(Settings::alertThreshold), f)));
    threshold_->setAccessibleName(thresholdLabel_->text());
    threshold_->setValueText(thresholdLabel_->text());
  });
  // The label starts empty and is written by refreshAlerts(). The handler above writes to
  // thresholdLabel_ too, so the stepper must get no value before this line has set that pointer.
  thresholdRow_ = row("", threshold_, &thresholdLabel_);
  alerts.rows->addWidget(thresholdRow_);
  column_->addWidget(alerts.widget);

  notificationPanel_ = noticePanel();
  notificationBox_ = static_cast<QVBoxLayout*>(notificationPanel_->layout());
  column_->addWidget(notificationPanel_);

  // Fan helper.
  auto helper = section(ostrel::tr("Fan helper"));
  // Laid out by hand, since row() takes one control and this line holds both the progress and the
  // button; refreshHelper() decides which of them show.
  auto* helperRow = new QWidget;
  auto* helperLayout = new QHBoxLayout(helperRow);
  helperLayout->setContentsMargins(16, 11, 16, 11);
  helperLabel_ = ViewParts::label("", 13, Palette::whiteAt(0.9));
  helperLabel_->setObjectName("helperState");
  helperLayout->addWidget(helperLabel_, 1);
  helperProgress_ = new QWidget;
  auto* progress = new QHBoxLayout(helperProgress_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  progress->addWidget(ViewParts::spinner(40));
  progress->addWidget(ViewParts::label(ostrel::tr("Uninstalling…"), 11, Palette::secondary));
  helperLayout->addWidget(helperProgress_);
  uninstall_ = new ActionButton(Paint::text(ostrel::tr("Uninstall")), false);
  uninstall_->setObjectName("uninstall");
  // Nothing is redrawn here: the row follows at the monitor's next publication.
  connect(uninstall_, &QPushButton::clicked, this, [this] { models_.monitor().uninstallHelper(); });
  helperLayout->addWidget(uninstall_);
  helper.rows->addWidget(helperRow);
  column_->addWidget(helper.widget);

  // AI agents: the command line and the ostrel-aide plugin for the user's agents.
  auto agents = section(ostrel::tr("AI agents"));
  auto* access = new AgentAccessRow(models_.loop(), SystemPaths::home().string());
  access->setObjectName("agentAccessRow");
  agents.rows->addWidget(access);
  column_->addWidget(agents.widget);

  // About: without an update framework only the version and Quit.
  auto about = section(ostrel::tr("About"));
  auto* quit = new ActionButton(Paint::text(ostrel::tr("Quit Ostrel")), false);
  quit->setObjectName("quitOstrel");
  connect(quit, &QPushButton::clicked, this, [] { quitApplication(); });
  addRow(about.rows, row("Ostrel " + AppInfo::version(), quit), false);
  // The row names its control after its label; this button says what it does instead of the
  // version beside it.
  quit->setAccessibleName(quit->text());
  // Which copy is installed is looked for in the install folders on a worker; the line is
  // written when it answers.
  auto* where = ViewParts::label("", 12, Palette::secondary, QFont::Normal, true);
  where->setObjectName("runsFrom");
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  where->setContentsMargins(16, 11, 16, 11);
  about.rows->addWidget(where);
  column_->addWidget(about.widget);
  // The line stays empty until the read answers. When no installed folder is found, an empty
  // optional goes into the rule beside the running path.
  installRead_.request([where](std::optional<std::filesystem::path> installed) {
    where->setText(QString::fromStdString(SettingsRules::runsFrom(
        runningShown(), installed ? std::optional(installed->string()) : std::nullopt)));
  });

  // Sets what was left open above: the threshold's range and value, the helper's text, and which
  // rows and panels are visible.
  refresh();
}

// Leaves out the contents of the notification panel, which showEvent() and the monitor's notices
// fill.
void SettingsPage::refresh() {
  refreshLoginItem();
  refreshAlerts();
  refreshHelper();
}

void SettingsPage::refreshNotifications() {
  const NotificationAccess& access = models_.notifications();
  auto status = SettingsRules::notificationStatus(access.state());
  // Everything that decides the panel's contents beyond the status itself, joined into one key:
  // text "Off" with no error and no request pending gives "Off", two line breaks and "0". An equal
  // key leaves the widgets alone, so the monitor's frequent notices do not replace a button the
  // user is about to press.
  QString said = Paint::text(status.text + "\n" + access.error().value_or("") + "\n") +
                 (access.requesting() ? "1" : "0");
  if (said == shownNotification_) return;
  shownNotification_ = said;
  ViewParts::clear(notificationBox_);
  auto* line = noticeLine(status.symbol, status.text);
  line->setObjectName("notificationStatus");
  notificationBox_->addWidget(line);
  if (status.button != SettingsRules::NotificationButton::none) {
    auto* button = new ActionButton(Paint::text(status.buttonTitle), false);
    // While a request is pending the button that asks for permission is disabled, so it is not
    // sent twice; a button leading to the settings stays usable.
    button->setEnabled(status.button != SettingsRules::NotificationButton::allow || !access.requesting());
    bool allow = status.button == SettingsRules::NotificationButton::allow;
    connect(button, &QPushButton::clicked, this, [this, allow] {
      if (allow)
        models_.notifications().request();
      else
        models_.notifications().openSettings();
      // Draws the panel again at once, so that a request now pending shows its spinner.
      refreshNotifications();
    });
    notificationBox_->addWidget(button, 0, Qt::AlignLeft);
  }
  if (access.error()) notificationBox_->addWidget(errorText(*access.error()));
  if (access.requesting()) notificationBox_->addWidget(ViewParts::spinner(40));
}

// Brings the switch and the notice under it in line with the login item as last read.
void SettingsPage::refreshLoginItem() {
  launchAtLogin_->setChecked(loginItem_->requested());
  launchAtLogin_->setEnabled(SettingsRules::launchAtLoginEnabled(loginItem_->state()));
  auto notice = SettingsRules::loginNotice(loginItem_->state(), loginItem_->error());
  // The same kind of key as for the notification panel, but empty when there is no notice.
  QString said = notice ? Paint::text(notice->message + "\n" + notice->error.value_or("")) +
                              (notice->offersSettingsButton ? "1" : "0")
                        : QString();
  loginNotice_->setVisible(notice.has_value());
  // An empty panel does not count as up to date, whatever the key says. Without a notice the box
  // has no widgets, so the code goes on, clears it again and returns.
  if (said == shownLoginNotice_ && loginNoticeBox_->count() > 0) return;
  shownLoginNotice_ = said;
  ViewParts::clear(loginNoticeBox_);
  if (!notice) return;
  // The message can be empty while an error or the button is still to be shown.
  if (!notice->message.empty()) loginNoticeBox_->addWidget(noticeLine(notice->symbol, notice->message));
  if (notice->offersSettingsButton) {
    auto* open =
        new ActionButton(Paint::text(ostrel::tr(otherDesktopOnly("Open Login Items settings"))), false);
    connect(open, &QPushButton::clicked, this, [] {
      // The login items of this desktop are its autostart entries; there is no settings pane to open.
    });
    loginNoticeBox_->addWidget(open, 0, Qt::AlignLeft);
  }
  if (notice->error) loginNoticeBox_->addWidget(errorText(*notice->error));
}

// Reads the stored settings anew, so it can be called after any change to the switches or the
// unit.
void SettingsPage::refreshAlerts() {
  UserDefaults& defaults = models_.defaults();
  bool on = defaults.boolean(Settings::alertsEnabled);
  bool f = defaults.boolean(Settings::fahrenheit);
  thresholdRow_->setVisible(on);
  alertSeparator_->setVisible(on);
  double stored = defaults.number(Settings::alertThreshold);
  auto stepper = SettingsRules::thresholdStepper(stored, f);
  // The range goes in before the value, so that after a change of unit the new value is not set
  // against the old unit's limits.
  threshold_->setRange(stepper.minimum, stepper.maximum);
  threshold_->setSingleStep(stepper.step);
  threshold_->setValue(stepper.value);
  // Written here as well as in the stepper's handler, so that the text is right even when the
  // value stays the same and just the unit changed.
  thresholdLabel_->setText(Paint::text(SettingsRules::thresholdLabel(stored, f)));
  threshold_->setAccessibleName(thresholdLabel_->text());
  threshold_->setValueText(thresholdLabel_->text());
  notificationPanel_->setVisible(
      SettingsRules::showsNotificationStatus(defaults.boolean(Settings::slowdownAlerts), on));
}

void SettingsPage::refreshHelper() {
  const Monitor& monitor = models_.monitor();
  helperLabel_->setText(
      Paint::text(ostrel::tr("Fan helper: %1$@", SettingsRules::helperText(monitor.helperState()))));
  // The spinner is tied to the same condition as the button, so neither shows in a helper state
  // that offers no uninstalling.
  bool control = SettingsRules::showsUninstall(monitor.helperState());
  uninstall_->setVisible(control);
  // Visibility and enabling are separate: the button can stay in sight while the monitor's busy
  // and setting-up flags keep it from being pressed.
  uninstall_->setEnabled(SettingsRules::uninstallEnabled(monitor.helperBusy(), monitor.settingUp()));
  helperProgress_->setVisible(control && monitor.uninstallingHelper());
}

}  // namespace ostrel
