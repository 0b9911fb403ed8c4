#pragma once

#include "AgentDoctor/Report/Area.h"

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace ostrel {

class AgentScanner;
class BigRoundButton;
class PillButton;

// The home page of the AI agent diagnostics: a hero that states the last check's result and offers
// its main action ("Fix n" after a confirmation, "Check Again"), the scan strip, the recent
// repairs, and one card per area that opens the area's page. Rebuilt whenever the scanner changes.
class DiagnosticsHome : public QScrollArea {
  Q_OBJECT
 public:
  DiagnosticsHome(AgentScanner& scanner, std::function<void(Area)> open, QWidget* parent = nullptr);
  ~DiagnosticsHome() override;
  void refresh();

 private:
  AgentScanner& scanner_;
  std::function<void(Area)> open_;
  QVBoxLayout* column_;
  int subscription_ = 0;
};

}  // namespace ostrel
