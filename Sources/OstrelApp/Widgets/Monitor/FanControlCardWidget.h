#pragma once

#include "OstrelApp/Models/Views/FanCard.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace ostrel {

class CapsuleButton;
class FanRowWidget;

// One fan's card on the fans page: its live row, the mode switch (Auto, Fixed, Curve), the slider
// or the curve pickers, the status and "Apply". The choices live in a FanCard model that is
// reloaded only when the shown policy changes, so edits survive the monitor's redraws.
class FanControlCardWidget : public QWidget {
  Q_OBJECT
 public:
  using Apply = std::function<void(const FanPolicy&)>;
  FanControlCardWidget(Apply apply, QWidget* parent = nullptr);
  // The page's inputs: reloads the choices when the policy differs from the one shown. `failsafe`:
  // the helper's failsafe holds the fans (FanCard::failsafe). No policy: the one the fan runs under
  // is not known, and no mode is shown until one is picked (FanCard::policyKnown).
  void setInputs(const FanReading& fan, const std::optional<FanPolicy>& policy, bool enabled, bool pending,
                 bool policyAvailable, bool applying, bool helperMissing = false, bool failsafe = false);
  const FanCard& card() const { return card_; }

  // The controls, for tests and the page.
  void chooseMode(FanMode mode);
  void moveSlider(int value);
  void choosePreset(CurvePreset preset);
  void chooseSensor(CurveSensor sensor);
  void editCurve(const QString& text);
  void pressApply();
  QString statusText() const;
  QString applyTitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildDetails();
  void updateStatus();

  Apply apply_;
  FanCard card_;
  bool loaded_ = false;
  FanRowWidget* row_;
  std::vector<CapsuleButton*> modes_;
  QVBoxLayout* details_;
  QSlider* slider_ = nullptr;
  QLabel* sliderValue_ = nullptr;
  QLineEdit* curveText_ = nullptr;
  QLabel* curveError_ = nullptr;
  QLabel* status_;
  QPushButton* applyButton_;
  QWidget* modeRow_;
};

}  // namespace ostrel
