#pragma once

#include <QWidget>

class QHBoxLayout;

namespace ostrel {

class AgentScanner;

// The strip on the diagnostics pages that stops a running check ("Stop checking") or, after a
// stopped one, offers "Check Again"; it takes no room otherwise. Follows the scanner live.
class DiagnosticScanControl : public QWidget {
  Q_OBJECT
 public:
  explicit DiagnosticScanControl(AgentScanner& scanner, QWidget* parent = nullptr);
  ~DiagnosticScanControl() override;
  void refresh();

 private:
  AgentScanner& scanner_;
  QHBoxLayout* row_;
  int subscription_ = 0;
};

}  // namespace ostrel
