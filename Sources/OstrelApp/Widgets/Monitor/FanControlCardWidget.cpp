/*
 * Edits one fan's policy in a set of controls and hands the result to a callback when Apply is
 * pressed. setInputs brings readings, the running policy and flags into card_; the handlers for
 * mode, slider, preset, sensor and curve text write the user's choices into the same model.
 * rebuildDetails and updateStatus then draw the controls, the status and the Apply button from it.
 * The detail controls are made anew on each rebuild, so slider_, sliderValue_, curveText_ and
 * curveError_ are null unless the shown mode uses them. Only pressApply passes the callback on.
 */
#include "OstrelApp/Widgets/Monitor/FanControlCardWidget.h"

#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Monitor/FanRowWidget.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <vector>

namespace ostrel {

namespace {
std::string modeTitle(FanMode mode) {
  switch (mode) {
    case FanMode::automatic:
      return ostrel::tr("Auto");
    case FanMode::fixed:
      return ostrel::tr("Fixed");
    case FanMode::curve:
      return ostrel::tr("Curve");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new mode lacks a title.
  return ostrel::tr("Auto");
}

std::string presetTitle(CurvePreset preset) {
  switch (preset) {
    case CurvePreset::quiet:
      return ostrel::tr("Quiet");
    case CurvePreset::balanced:
      return ostrel::tr("Balanced");
    case CurvePreset::performance:
      return ostrel::tr("Performance");
    case CurvePreset::custom:
      return ostrel::tr("Custom");
  }
  return ostrel::tr("Custom");
}

// Converting a double beyond int's range is undefined, and std::clamp lets NaN through, hence the
// separate test. 3.0e9 becomes 2,000,000,000, which still fits a 32-bit int; 1800.7 is cut to
// 1800.
int saturatedInt(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, -2.0e9, 2.0e9));
}
}  // namespace

// Builds the fixed frame and leaves details_ empty. The first setInputs finds loaded_ false and
// fills it, whatever policy it is given.
FanControlCardWidget::FanControlCardWidget(Apply apply, QWidget* parent)
    : QWidget(parent), apply_(std::move(apply)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  row_ = new FanRowWidget(card_.fan);
  column->addWidget(row_);

  modeRow_ = new QWidget;
  modeRow_->setAccessibleName(Paint::text(ostrel::tr("Mode")));
  auto* modes = new QHBoxLayout(modeRow_);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->setSpacing(4);
  for (FanMode mode : allFanModes) {
    auto* button = new CapsuleButton(Paint::text(modeTitle(mode)), false);
    connect(button, &QAbstractButton::clicked, this, [this, mode] { chooseMode(mode); });
    // modes_ keeps the order of allFanModes: rebuildDetails pairs button and mode by index.
    modes_.push_back(button);
    modes->addWidget(button);
  }
  modes->addStretch(1);
  column->addWidget(modeRow_);

  details_ = new QVBoxLayout;
  details_->setSpacing(6);
  column->addLayout(details_);

  auto* statusRow = new QHBoxLayout;
  // Longer than the card is wide (a narrow window): shortened with an ellipsis, whole in its tooltip.
  auto* status = new ElidedLabel(Qt::ElideRight);
  ViewParts::setLabelStyle(*status, 11, Palette::secondary);
  // The label's text width no longer counts in the layout, so a long status cannot force the card
  // wider.
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_ = status;
  status_->setObjectName("status");
  statusRow->addWidget(status_, 1);
  applyButton_ = new ActionButton(Paint::text(ostrel::tr("Apply")), false);
  applyButton_->setObjectName("apply");
  connect(applyButton_, &QPushButton::clicked, this, [this] { pressApply(); });
  statusRow->addWidget(applyButton_);
  column->addLayout(statusRow);
}

// Every input is stored before load, rebuildDetails or updateStatus runs, because those read the
// model and not the arguments.
void FanControlCardWidget::setInputs(const FanReading& fan, const std::optional<FanPolicy>& policy, bool enabled,
                                     bool pending, bool policyAvailable, bool applying, bool helperMissing,
                                     bool failsafe) {
  const bool limitsChanged = card_.takeFan(fan);
  card_.helperMissing = helperMissing;
  card_.failsafe = failsafe;
  card_.enabled = enabled;
  card_.pending = pending;
  card_.policyAvailable = policyAvailable;
  card_.applying = applying;
  row_->set(fan);
  const FanPolicy shown = policy.value_or(FanPolicy::automatic());
  // The presence of a policy is compared as well as its value. Going from no policy to a known
  // automatic one leaves `shown` equal to the stored policy, yet the card must now show a mode.
  if (!loaded_ || !(shown == card_.policy) || policy.has_value() != card_.policyKnown) {
    card_.policy = shown;
    card_.policyKnown = policy.has_value();
    card_.load();
    loaded_ = true;
    rebuildDetails();
  } else if (limitsChanged && slider_) {
    // Other limits (the fan's own, or a new machine's): the slider spans them at once.
    QSignalBlocker block(slider_);
    // With signals blocked, the slider cannot write back into the model. Narrowing a range from
    // 1200–6000 to 1200–2500 makes Qt pull a handle at 3000 down to 2500, which would otherwise
    // reach moveSlider as if the user had dragged it.
    slider_->setRange(saturatedInt(card_.sliderLower()), saturatedInt(card_.sliderUpper()));
    slider_->setValue(saturatedInt(card_.rpm));
    sliderValue_->setText(Paint::text(card_.rpmText()));
  }
  setEnabled(enabled);
  updateStatus();
}

// The status is refreshed too, since picking a mode can be what makes Apply available when the
// policy was unknown.
void FanControlCardWidget::chooseMode(FanMode mode) {
  card_.choose(mode);
  rebuildDetails();
  updateStatus();
}

// The model may turn the raw position into another speed; the slider and the text then follow the
// model. Without a slider on screen only the model changes.
void FanControlCardWidget::moveSlider(int value) {
  card_.rpm = card_.sliderValue(value);
  // Blocking the signal keeps this correction from calling moveSlider a second time.
  if (slider_ && slider_->value() != saturatedInt(card_.rpm)) {
    QSignalBlocker block(slider_);
    slider_->setValue(saturatedInt(card_.rpm));
  }
  if (sliderValue_) sliderValue_->setText(Paint::text(card_.rpmText()));
}

// The details are rebuilt because the custom preset needs a text field where the others show a
// line of points.
void FanControlCardWidget::choosePreset(CurvePreset preset) {
  card_.preset = preset;
  rebuildDetails();
}

void FanControlCardWidget::chooseSensor(CurveSensor sensor) {
  card_.sensor = sensor;
}

void FanControlCardWidget::editCurve(const QString& text) {
  card_.editCustomCurve(text.toStdString());
  // setText sends textChanged and so calls this method once more; by then field and text agree,
  // which ends the recursion.
  if (curveText_ && curveText_->text() != text) curveText_->setText(text);
  // The message is hidden in place. A rebuild would replace the field being typed in and lose its
  // cursor and focus.
  if (curveError_) curveError_->hide();
}

// The rebuild comes after applyCurrent so that an error the model holds for the curve text appears
// below the field.
void FanControlCardWidget::pressApply() {
  card_.applyCurrent(apply_);
  rebuildDetails();
}

QString FanControlCardWidget::statusText() const {
  return status_->text();
}

QString FanControlCardWidget::applyTitle() const {
  return applyButton_->text();
}

void FanControlCardWidget::updateStatus() {
  status_->setText(Paint::text(card_.statusText()));
  status_->setToolTip(status_->text());
  applyButton_->setText(Paint::text(card_.applyTitle()));
  // A card whose policy is unknown shows no mode, so Apply stays off until one is picked, even
  // when the card is enabled.
  applyButton_->setEnabled(card_.enabled && card_.modeShown);
}

void FanControlCardWidget::rebuildDetails() {
  for (std::size_t i = 0; i < modes_.size(); ++i)
    modes_[i]->setHighlighted(card_.modeShown && allFanModes[i] == card_.mode);
  ViewParts::clear(details_);
  std::vector<QWidget*> controls;  // the details' controls in reading order
  // Cleared together with the layout, since the old controls are gone from it. The handlers test
  // these pointers before use, and a mode that lacks a control leaves its pointer null.
  slider_ = nullptr;
  sliderValue_ = nullptr;
  curveText_ = nullptr;
  curveError_ = nullptr;
  if (card_.mode == FanMode::fixed) {
    auto* row = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName("speed");
    slider_->setAccessibleName(Paint::text(ostrel::tr("Fan speed")));
    // The range goes before the value: a new QSlider spans 0 to 99 and would cut a speed of 2000
    // to 99.
    slider_->setRange(saturatedInt(card_.sliderLower()), saturatedInt(card_.sliderUpper()));
    slider_->setSingleStep(static_cast<int>(FanCard::sliderStep));
    slider_->setPageStep(static_cast<int>(FanCard::sliderStep));
    slider_->setValue(saturatedInt(card_.rpm));
    // Connected after the range and value are set, so that building the slider does not count as a
    // move by the user.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { moveSlider(value); });
    sliderValue_ = ViewParts::label(card_.rpmText(), 13, Palette::white);
    ViewParts::setLabelStyle(*sliderValue_, 13, Palette::white, QFont::Normal, true);
    // A fixed width keeps the slider's length steady while the number of digits changes.
    sliderValue_->setFixedWidth(76);
    sliderValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider_, 1);
    row->addWidget(sliderValue_);
    controls.push_back(slider_);
    details_->addLayout(row);
  } else if (card_.mode == FanMode::curve) {
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(ViewParts::label(ostrel::tr("Preset"), 13, Palette::whiteAt(0.9)));
    auto* preset = new Picker;
    preset->setObjectName("preset");
    preset->setAccessibleName(Paint::text(ostrel::tr("Preset")));
    for (CurvePreset p : allCurvePresets) preset->addItem(Paint::text(presetTitle(p)));
    // The enumerator's number serves as the list index, and the handler below maps an index back
    // through allCurvePresets. Both must keep the same order.
    preset->setCurrentIndex(static_cast<int>(card_.preset));
    // QComboBox sends activated only for a choice by the user, so setting the index in code does
    // not start another rebuild.
    connect(preset, &QComboBox::activated, this,
            [this](int index) { choosePreset(allCurvePresets.at(static_cast<std::size_t>(index))); });
    pickers->addWidget(preset);
    pickers->addSpacing(12);
    pickers->addWidget(ViewParts::label(ostrel::tr("Sensor"), 13, Palette::whiteAt(0.9)));
    auto* sensor = new Picker;
    sensor->setObjectName("sensor");
    sensor->setAccessibleName(Paint::text(ostrel::tr("Sensor")));
    sensor->setFixedWidth(130);
    for (CurveSensor s : allCurveSensors) sensor->addItem(QString::fromUtf8(rawValue(s).data()).toUpper());
    // The same pairing holds here: CurveSensor's numbering must match the order of
    // allCurveSensors.
    sensor->setCurrentIndex(static_cast<int>(card_.sensor));
    connect(sensor, &QComboBox::activated, this,
            [this](int index) { chooseSensor(allCurveSensors.at(static_cast<std::size_t>(index))); });
    pickers->addWidget(sensor);
    pickers->addStretch(1);
    controls.insert(controls.end(), {preset, sensor});
    details_->addLayout(pickers);
    if (card_.preset == CurvePreset::custom) {
      curveText_ = new QLineEdit(Paint::text(card_.customCurve));
      curveText_->setObjectName("customCurve");
      curveText_->setPlaceholderText("TEMP:RPM,…");
      curveText_->setAccessibleName(Paint::text(ostrel::tr("Custom fan curve")));
      QFont mono("monospace");
      mono.setPixelSize(13);
      curveText_->setFont(mono);
      // No silent cut at the line edit's default 32,767 characters: a text too long is refused,
      // saying so, when applied.
      curveText_->setMaxLength(std::numeric_limits<int>::max());
      // Every change of the text, typed or set through the accessibility interface, is what Apply uses.
      connect(curveText_, &QLineEdit::textChanged, this, [this](const QString& text) { editCurve(text); });
      details_->addWidget(curveText_);
      controls.push_back(curveText_);
      details_->addWidget(
          ViewParts::label(ostrel::tr("Curve temperatures use °C. RPM is limited to this fan’s range."), 11,
                           Palette::secondary, QFont::Normal, true));
    } else {
      auto* points = ViewParts::label(presetPointsText(card_.preset), 11, Palette::secondary);
      QFont mono("monospace");
      mono.setPixelSize(11);
      points->setFont(mono);
      details_->addWidget(points);
    }
    if (card_.curveError) {
      curveError_ = ViewParts::label(*card_.curveError, 11, Palette::red, QFont::Normal, true);
      curveError_->setObjectName("curveError");
      details_->addWidget(curveError_);
    }
  }
  // Controls made now would come last in the window's keyboard order, after the other cards: the
  // card's own order is the modes, the details, then Apply, so Tab and Shift+Tab finish one card
  // before the next.
  QWidget* previous = modes_.back();
  // For a custom curve the chain is the last mode button, preset, sensor, text field, Apply; in
  // Auto it goes straight from the last mode button to Apply.
  controls.push_back(applyButton_);
  for (QWidget* control : controls) {
    QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void FanControlCardWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, Paint::color(Palette::whiteAt(0.05)));
}

}  // namespace ostrel
