#include "OstrelApp/Widgets/Pulse/PulseCard.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Models/Views/ProgramActionRules.h"
#include "OstrelApp/Models/Views/PulseCardRules.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/HeldBlock.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Pulse/ProgramSheet.h"
#include "OstrelApp/Widgets/Pulse/PulseHistoryChart.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

void setCardText(QLabel* label, const std::optional<std::string>& text) {
  label->setVisible(text.has_value());
  if (text) label->setText(Paint::text(*text));
}

// The same for a sentence that wraps and may name a program: a name as long as a command line
// wraps with it rather than widening the card.
void setSentence(QLabel* label, const std::optional<std::string>& text) {
  label->setVisible(text.has_value());
  if (text) label->setText(Paint::breakable(*text));
}

// Hides a shown widget while keeping its place in its layout (`blank`), or gives that up: what it
// says is not drawn, and nothing around it moves when it is shown again.
void blankInPlace(QWidget& widget, bool blank) {
  QSizePolicy policy = widget.sizePolicy();
  if (policy.retainSizeWhenHidden() != blank) {
    policy.setRetainSizeWhenHidden(blank);
    widget.setSizePolicy(policy);
  }
  if (blank) widget.hide();
}

// A one-line text in the card's type scale that shortens itself when space is tight.
QLabel* oneLine(int size, Rgba color, Qt::TextElideMode mode = Qt::ElideRight) {
  auto* label = new ElidedLabel(mode);
  ViewParts::setLabelStyle(*label, size, color);
  return label;
}

// A right-aligned figure of one line in a column of `width`, as tall as a line of its type: a new
// figure repaints the label alone, where a label of free size would have the whole window laid out
// again at each reading.
QLabel* figure(int size, Rgba color, int width) {
  QLabel* label = ViewParts::label("0", size, color);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFixedSize(width, label->sizeHint().height());
  label->clear();
  return label;
}

// A button in the link style: accent text, no face.
QPushButton* linkButton(const std::string& title) {
  auto* button = new QPushButton(Paint::text(title));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: rgb(10,132,255); border: none; padding: 0;"
                     " font-size: 11px; text-align: left; }"));
  return button;
}

}  // namespace

// The lines of one program: name, count and origin with CPU, memory and the quit button; its
// parts; the browser's pages link; the restart advice with its button.
class PulseCard::ProgramRow : public QWidget {
 public:
  explicit ProgramRow(PulseCard& card) : card_(card) {
    setObjectName("pulseProgram");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    main_ = new Tinted;
    auto* row = new QHBoxLayout(main_);
    row->setContentsMargins(28, 2, 0, 2);
    row->setSpacing(6);
    auto* identityBlock = new QWidget;
    auto* identity = new QVBoxLayout(identityBlock);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(1);
    name_ = oneLine(13, Palette::white);
    count_ = ViewParts::label("", 10, Palette::secondary);
    identity->addLayout(ViewParts::nameLine(name_, {count_}, 4));
    origin_ = oneLine(10, Palette::secondary);
    identity->addWidget(origin_);
    row->addWidget(new HeldBlock(identityBlock), 1);
    cpu_ = figure(13, Palette::white, 44);
    row->addWidget(cpu_);
    memory_ = figure(11, Palette::secondary, 58);
    row->addWidget(memory_);
    auto* action = new QWidget;
    action->setFixedWidth(52);
    auto* actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addStretch(1);
    quit_ = new ActionButton(QString(), false);
    quit_->setStyleSheet(quit_->styleSheet() +
                         QStringLiteral("QPushButton { padding: 2px 6px; font-size: 11px; }"));
    actionRow->addWidget(quit_);
    row->addWidget(action);
    column->addWidget(main_);

    parts_ = oneLine(10, Palette::secondary);
    parts_->setContentsMargins(28, 0, 0, 0);
    partsBlock_ = new HeldBlock(parts_);
    column->addWidget(partsBlock_);
    pages_ = linkButton({});
    pages_->setContentsMargins(28, 0, 0, 0);
    auto* pagesRow = new QHBoxLayout;
    pagesRow->setContentsMargins(28, 0, 0, 0);
    pagesRow->addWidget(pages_);
    pagesRow->addStretch(1);
    column->addLayout(pagesRow);
    adviceBox_ = new QWidget;
    auto* advice = new QHBoxLayout(adviceBox_);
    advice->setContentsMargins(28, 0, 0, 0);
    advice->setSpacing(6);
    advice_ = ViewParts::label("", 11, Palette::orange, QFont::Normal, true);
    advice->addWidget(advice_, 1);
    restart_ = new ActionButton(QString(), true);
    restart_->setStyleSheet(restart_->styleSheet() +
                            QStringLiteral("QPushButton { padding: 2px 8px; font-size: 11px; }"));
    advice->addWidget(restart_, 0, Qt::AlignTop);
    column->addWidget(adviceBox_);

    connect(quit_, &QPushButton::clicked, this, [this] { card_.confirmQuit(hog_); });
    connect(restart_, &QPushButton::clicked, this, [this] { card_.confirmRestart(hog_); });
    connect(pages_, &QPushButton::clicked, this,
            [this] { card_.models_.mainWindow().show(MainPage::browser(hog_.name)); });
  }

  void set(const MachinePulse::Hog& hog) {
    hog_ = hog;
    SystemPulse& pulse = card_.models_.systemPulse();
    const bool preview = renderingPreview();
    name_->setText(Paint::text(hog.name));
    setCardText(count_, PulseCardRules::processCount(hog));
    const auto origin = PulseCardRules::origin(hog);
    setCardText(origin_, origin);
    origin_->setToolTip(Paint::text(hog.project.value_or("")));
    cpu_->setText(Paint::text(PulseCardRules::cpuText(hog.cpu)));
    ViewParts::setLabelStyle(*cpu_, 13, PulseCardRules::cpuColor(hog.cpu), QFont::Normal, true);
    memory_->setText(Paint::text(MemoryFormat::stringFromKibibytes(hog.memoryKB)));
    const auto quit = ProgramActionRules::quitButton(hog, pulse.quitting(), pulse.restarting());
    quit_->setVisible(quit && !preview);
    if (quit) {
      quit_->setText(Paint::text(quit->title));
      quit_->setEnabled(quit->enabled);
    }
    // The block shows or hides the line, so that a hidden one takes no room in the column.
    const auto parts = PulseCardRules::partsLine(hog);
    partsBlock_->setVisible(parts.has_value());
    if (parts) parts_->setText(Paint::text(*parts));
    pages_->setText(Paint::text(ostrel::tr("View pages")));
    pages_->setVisible(ChromeInspector::isBrowser(hog.name) && !preview);
    adviceBox_->setVisible(hog.advice.has_value());
    if (hog.advice) advice_->setText(Paint::breakable(hog.advice->text));
    const auto restart = ProgramActionRules::restartButton(hog, pulse.quitting(), pulse.restarting(), false);
    restart_->setVisible(!preview);
    restart_->setText(Paint::text(restart.title));
    restart_->setEnabled(restart.enabled);
    main_->setTinted(card_.models_.pulseRecorder().highlighted() == hog.name);
  }

 private:
  // The main row's background: orange at 18 % when its program is the highlighted one.
  class Tinted : public QWidget {
   public:
    void setTinted(bool tinted) {
      if (tinted_ == tinted) return;
      tinted_ = tinted;
      update();
    }
    bool tinted() const { return tinted_; }

   protected:
    void paintEvent(QPaintEvent*) override {
      if (!tinted_) return;
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Paint::color(Palette::orange.withAlpha(0.18)));
      painter.drawRoundedRect(QRectF(rect()).adjusted(24, 0, 0, 0), 6, 6);
    }

   private:
    bool tinted_ = false;
  };

  PulseCard& card_;
  MachinePulse::Hog hog_;
  Tinted* main_;
  QLabel* name_;
  QLabel* count_;
  QLabel* origin_;
  QLabel* cpu_;
  QLabel* memory_;
  ActionButton* quit_;
  QLabel* parts_;
  QWidget* partsBlock_;
  QPushButton* pages_;
  QWidget* adviceBox_;
  QLabel* advice_;
  ActionButton* restart_;
};

PulseCard::PulseCard(PageModels& models, bool plain, QWidget* parent, bool steady)
    : QWidget(parent), models_(models), plain_(plain) {
  setObjectName("pulseCard");
  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(10, 10, 10, 10);
  card->setSpacing(6);
  // What a reading brings: in a steady card, a block of its own, whose height its holder may keep.
  QVBoxLayout* column = card;
  if (steady) {
    auto* readings = new QWidget;
    readings->setObjectName("pulseReadings");
    column = new QVBoxLayout(readings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Where the card is kept taller than what it holds, the room is this block's, under its lines.
    card->addWidget(readings, 1);
  }

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  symbol_ = new QLabel;
  symbol_->setFixedSize(20, 20);
  header->addWidget(symbol_, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  headline_ = ViewParts::label("", 13, Palette::white, QFont::DemiBold, true);
  headline_->setObjectName("pulseHeadline");
  culprit_ = ViewParts::label("", 11, Palette::secondary, QFont::Normal, true);
  culprit_->setObjectName("pulseCulprit");
  titles->addWidget(headline_);
  titles->addWidget(culprit_);
  header->addLayout(titles, 1);
  column->addLayout(header);

  auto indented = [](QLabel* label) {
    label->setContentsMargins(28, 0, 0, 0);
    return label;
  };
  nextStep_ = indented(ViewParts::label("", 11, Palette::secondary, QFont::Normal, true));
  nextStep_->setObjectName("pulseNextStep");
  column->addWidget(nextStep_);
  rows_.layout()->setSpacing(6);
  column->addLayout(rows_.layout());
  quitProblem_ = indented(ViewParts::label("", 11, Palette::red, QFont::Normal, true));
  restartProblem_ = indented(ViewParts::label("", 11, Palette::red, QFont::Normal, true));
  feedback_ = indented(ViewParts::label("", 11, Palette::secondary, QFont::Normal, true));
  feedback_->setObjectName("pulseFeedback");
  disk_ = indented(oneLine(11, Palette::orange));
  swap_ = indented(oneLine(10, Palette::secondary));
  for (QLabel* label : {quitProblem_, restartProblem_, feedback_, disk_, swap_}) column->addWidget(label);
  if (steady) column->addStretch(1);
  chart_ = new PulseHistoryChart(models_.pulseRecorder(), this, steady);
  card->addWidget(chart_);

  auto* pressure = new QHBoxLayout;
  pressure->setContentsMargins(28, 0, 0, 0);
  pressure->setSpacing(10);
  auto pair = [&](QLabel*& title, QLabel*& value) {
    auto* group = new QHBoxLayout;
    group->setSpacing(3);
    title = ViewParts::label("", 11, Palette::secondary);
    group->addWidget(title);
    value = ViewParts::label("", 11, Palette::secondary);
    group->addWidget(value);
    pressure->addLayout(group);
  };
  pair(thermalTitle_, thermalValue_);
  pair(memoryTitle_, memoryValue_);
  setFixedTexts();
  pressure->addStretch(1);
  card->addLayout(pressure);

  pulseSubscription_ = models_.systemPulse().subscribe([this] { refresh(); });
  recorderSubscription_ = models_.pulseRecorder().subscribe([this] { refresh(); });
  refresh();
}

PulseCard::~PulseCard() {
  setActive(false);
  models_.systemPulse().unsubscribe(pulseSubscription_);
  models_.pulseRecorder().unsubscribe(recorderSubscription_);
  if (sheet_) sheet_->deleteLater();
}

void PulseCard::setFixedTexts() {
  language_ = L10n::current();
  thermalTitle_->setText(Paint::text(ostrel::tr("Thermal pressure")));
  memoryTitle_->setText(Paint::text(ostrel::tr("Memory")));
  chart_->followLanguage();
}

void PulseCard::followLanguage() {
  if (language_ != L10n::current()) refresh();
}

void PulseCard::setActive(bool active) {
  if (active == holds_) return;
  holds_ = active;
  if (active) {
    models_.systemPulse().hold();
    // The reading it shows is from before the pulse stopped: its programs go blank now, before
    // the card is drawn again, not when the next reading comes.
    if (models_.systemPulse().outdated()) refresh();
  } else {
    models_.systemPulse().release();
  }
}

// Each part is set to what the reading says; Qt's labels repaint, and ask for a new layout, only
// when their text changes, so an unchanged part costs nothing on screen.
void PulseCard::refresh() {
  if (language_ != L10n::current()) setFixedTexts();
  SystemPulse& pulse = models_.systemPulse();
  const auto& reading = pulse.current();
  const Rgba severity = pulse.severity();
  const Rgba tint = pulse.sampled() ? severity : Palette::secondary;
  const std::string symbol = PulseCardRules::headerSymbol(pulse.sampled(), severity);
  if (symbol != symbolName_ || tint != symbolTint_) {
    symbolName_ = symbol;
    symbolTint_ = tint;
    symbol_->setPixmap(Paint::symbol(symbol, 20, Paint::color(tint), 2.0));
  }
  headline_->setText(
      Paint::text(pulse.sampled() ? pulse.verdict() : ostrel::tr("Checking what your Mac is busy with…")));
  // A reading kept from before the pulse last started names programs that may be long gone: the
  // lines that name programs (the culprit, the next step, the program rows) keep their places and
  // draw nothing until the first reading of this run fills them, so that the card's layout stays.
  const bool outdated = pulse.outdated();
  setSentence(culprit_, reading ? reading->culpritText() : std::nullopt);
  blankInPlace(*culprit_, outdated && !culprit_->isHidden());
  const auto step = reading ? reading->nextStep() : std::nullopt;
  setSentence(nextStep_, step ? std::optional(step->text) : std::nullopt);
  blankInPlace(*nextStep_, outdated && !nextStep_->isHidden());

  static const std::vector<MachinePulse::Hog> none;
  const std::vector<MachinePulse::Hog>& hogs = reading ? reading->hogs : none;
  std::vector<std::string> ids;
  for (const auto& hog : hogs) ids.push_back(hog.id);
  for (ProgramRow* row : blankRows_) {
    blankInPlace(*row, false);
    row->show();
  }
  blankRows_.clear();
  rows_.reuse(ids, [this] { return new ProgramRow(*this); });
  for (const auto& hog : hogs) {
    ProgramRow& row = rows_.at(hog.id);
    row.set(hog);
    if (!outdated) continue;
    blankInPlace(row, true);
    blankRows_.push_back(&row);
  }

  setSentence(quitProblem_, pulse.quitProblem());
  setSentence(restartProblem_, pulse.restartProblem());
  setSentence(feedback_, pulse.actionFeedback());
  setCardText(disk_, reading ? reading->diskText() : std::nullopt);
  setCardText(swap_, reading ? reading->swapDiskText() : std::nullopt);
  thermalValue_->setText(Paint::text(PulseCardRules::thermalText(reading)));
  ViewParts::setLabelStyle(*thermalValue_, 11, PulseCardRules::thermalColor(reading));
  memoryValue_->setText(Paint::text(PulseCardRules::memoryText(reading)));
  ViewParts::setLabelStyle(*memoryValue_, 11, PulseCardRules::memoryColor(reading));
  // The card's own painting is its tinted background, which only the severity changes.
  if (!plain_ && tint != background_) {
    background_ = tint;
    update();
  }
}

void PulseCard::confirmQuit(const MachinePulse::Hog& hog) {
  sheet_ = ProgramSheet::quit(models_, hog, window());
}

void PulseCard::confirmRestart(const MachinePulse::Hog& hog) {
  sheet_ = ProgramSheet::restart(models_, hog, window());
}

void PulseCard::paintEvent(QPaintEvent*) {
  if (plain_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Paint::color(background_.withAlpha(0.08)));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace ostrel
