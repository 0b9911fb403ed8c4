/*
 * Offers a button that stops a running check or starts a new one, with a short text beside it
 * where there is one. Each scanner change empties the row and fills it again from
 * DiagnosticsRules::scanStrip(), which decides the kind, the text, the button's label and whether
 * it can be pressed. The subscription lasts from constructor to destructor, since its callback
 * holds a pointer to the strip.
 */
#include "OstrelApp/Widgets/Agents/DiagnosticScanControl.h"

#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QHBoxLayout>

namespace ostrel {

DiagnosticScanControl::DiagnosticScanControl(AgentScanner& scanner, QWidget* parent)
    : QWidget(parent), scanner_(scanner) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  subscription_ = scanner_.subscribe([this] { refresh(); });
  refresh();
}

DiagnosticScanControl::~DiagnosticScanControl() {
  scanner_.unsubscribe(subscription_);
}

void DiagnosticScanControl::refresh() {
  ViewParts::clear(row_);
  const auto strip = DiagnosticsRules::scanStrip(scanner_);
  // Set before the early return and in both directions, so a strip hidden by one refresh comes
  // back with the next kind that has something to show.
  ViewParts::setShown(*this, strip.kind != DiagnosticsRules::ScanStrip::Kind::none);
  if (strip.kind == DiagnosticsRules::ScanStrip::Kind::none) return;
  if (!strip.text.empty()) {
    row_->addWidget(
        ViewParts::label(strip.text, strip.kind == DiagnosticsRules::ScanStrip::Kind::stopped ? 14 : 13,
                         Palette::secondary, QFont::Normal, true),
        1);
  } else {
    // Without a text a stretch takes its place and keeps the button at the far end of the row.
    row_->addStretch(1);
  }
  auto* button = new ActionButton(Paint::text(strip.button), false);
  button->setObjectName(strip.kind == DiagnosticsRules::ScanStrip::Kind::scanning ? "stopChecking"
                                                                                  : "checkAgain");
  button->setEnabled(strip.buttonEnabled);
  // Captured by value, so a click does what the button's label said when it was made.
  const bool stopping = strip.kind == DiagnosticsRules::ScanStrip::Kind::scanning;
  connect(button, &QPushButton::clicked, this, [this, stopping] {
    if (stopping)
      scanner_.requestStop();
    else
      scanner_.scan(0);
  });
  row_->addWidget(button);
}

}  // namespace ostrel
