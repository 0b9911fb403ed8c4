#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/KeyedRows.h"
#include "OstrelL10n/Language.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class PulseHistoryChart;

// What the machine is busy with, in a few lines: the verdict with its symbol, the next step, the
// heaviest programs with their CPU, memory and quit or restart, the messages of such an action,
// the disk warnings, the load history and the thermal and memory pressure. Built once over the
// shared live pulse and recorder; a new reading updates the values in place, and the program rows
// are filled anew in the reading's order, rows being made only when more programs are listed than
// ever before. While active it holds the live pulse (one hold).
class PulseCard : public QWidget {
  Q_OBJECT
 public:
  // `plain` draws no tinted background (the caller puts the card on a panel of its own). In a
  // `steady` card the load history takes its place and size at once, and the verdict, the programs
  // and the messages stay at the top of their block when the card is kept taller than they are (its
  // holder keeps its height while programs come and go).
  PulseCard(PageModels& models, bool plain, QWidget* parent = nullptr, bool steady = false);
  ~PulseCard() override;

  void setActive(bool active);
  // Says everything again in the language in force when it changed since the card last drew (the
  // card also notices a change by itself at its next reading).
  void followLanguage();
  bool holds() const { return holds_; }
  // The sheet now shown, if any (quit or restart confirmation).
  ConfirmSheet* sheet() const { return sheet_.data(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class ProgramRow;

  void refresh();
  void setFixedTexts();
  void confirmQuit(const MachinePulse::Hog& hog);
  void confirmRestart(const MachinePulse::Hog& hog);

  PageModels& models_;
  bool plain_;
  bool holds_ = false;
  int pulseSubscription_ = 0;
  int recorderSubscription_ = 0;
  QPointer<ConfirmSheet> sheet_;

  std::string symbolName_;  // the header symbol drawn, and its colour
  Rgba symbolTint_;
  Rgba background_ = Palette::secondary;  // the severity colour the background is painted with
  QLabel* symbol_;
  QLabel* headline_;
  QLabel* culprit_;
  QLabel* nextStep_;
  KeyedRows<ProgramRow> rows_;
  // The rows of a reading from before the pulse last started (SystemPulse::outdated), hidden in
  // their places; the rows are the card's as long as it lives.
  std::vector<ProgramRow*> blankRows_;
  QLabel* quitProblem_;
  QLabel* restartProblem_;
  QLabel* feedback_;
  QLabel* disk_;
  QLabel* swap_;
  PulseHistoryChart* chart_;
  QLabel* thermalTitle_;
  QLabel* thermalValue_;
  QLabel* memoryTitle_;
  QLabel* memoryValue_;
  Language language_;  // of the fixed texts drawn
};

}  // namespace ostrel
