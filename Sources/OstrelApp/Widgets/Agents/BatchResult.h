#pragma once

#include "OstrelApp/Widgets/Support/SheetPlacement.h"

#include <QDialog>

class QPushButton;

namespace ostrel {

class AgentScanner;

// The summary of a finished repair run: how many repairs completed or failed, what still needs a
// decision, every outcome with its log, and "Open action log" and "Done". The main window shows it
// while the scanner's run is finished; "Done" (and any other dismissal) clears the run.
class BatchResult : public QDialog {
  Q_OBJECT
 public:
  explicit BatchResult(AgentScanner& scanner, QWidget* parent = nullptr);
  QPushButton* doneButton() const { return done_; }

 protected:
  void done(int result) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  SheetPlacement placement_;
  AgentScanner& scanner_;
  QPushButton* done_;
  bool clean_ = true;
};

}  // namespace ostrel
