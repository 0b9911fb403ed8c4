/*
 * Shows the results of a repair run in a dialog of fixed size. The constructor takes the summary
 * and the results from the scanner's batch and makes a scrolling list above a footer that stays in
 * place. The content is built once and does not follow the scanner. Closing goes through done(),
 * which clears the batch; clean_ is stored in the dialog so that the backdrop can be painted
 * without asking for the batch again.
 */
#include "OstrelApp/Widgets/Agents/BatchResult.h"

#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Widgets/Agents/AgentOutcomeRow.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrel {

BatchResult::BatchResult(AgentScanner& scanner, QWidget* parent) : QDialog(parent), scanner_(scanner) {
  setObjectName("batchResult");
  setFixedSize(560, 520);
  const auto summary = DiagnosticsRules::batchSummary(scanner_.batch());
  clean_ = summary.clean;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("QScrollArea { background: transparent; }");
  auto* content = new QWidget;
  content->setAttribute(Qt::WA_TranslucentBackground);
  auto* lines = new QVBoxLayout(content);
  lines->setContentsMargins(24, 24, 24, 24);
  lines->setSpacing(16);
  lines->addWidget(ViewParts::label(ostrel::tr("Repair run finished"), 22, Palette::white, QFont::Bold));
  auto* counts = ViewParts::label(summary.counts, 14, Palette::white);
  counts->setObjectName("counts");
  lines->addWidget(counts);
  auto* remaining = ViewParts::label(summary.remaining, 14, Palette::secondary);
  remaining->setObjectName("remaining");
  lines->addWidget(remaining);
  // The batch may be absent; the dialog then has its summary lines and footer but no result
  // panels.
  if (scanner_.batch()) {
    for (const auto& entry : scanner_.batch()->results) {
      auto* panel = new GlassPanel(16, false);
      auto* inside = new QVBoxLayout(panel);
      inside->setContentsMargins(12, 12, 12, 12);
      inside->addWidget(new AgentOutcomeRow(entry));
      lines->addWidget(panel);
    }
  }
  lines->addWidget(ViewParts::label(
      DiagnosticsRules::repairLogNote(scanner_.batch()),
      11, Palette::secondary, QFont::Normal, true));
  lines->addStretch(1);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  // setWidget() turns the content's fill on, which would keep the sheet from drawing its backdrop
  // behind it while the content (translucent) draws none: what was on screen before would show.
  content->setAutoFillBackground(false);
  ViewParts::keyboardScrolling(*scroll);
  column->addWidget(scroll, 1);
  column->addWidget(ViewParts::divider(0.1));
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 16, 16, 16);
  auto* open = new ActionButton(Paint::text(ostrel::tr("Open action log")), false);
  open->setObjectName("openLog");
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would take
  // Return for itself. This leaves Return to "Done".
  open->setAutoDefault(false);
  // The log's path is asked for at the click. The dialog stays open afterwards and the batch is
  // kept.
  connect(open, &QPushButton::clicked, this, [] {
    const std::string log = AgentScanner::defaultEnvironment().logFile;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(log)));
  });
  footer->addWidget(open);
  footer->addStretch(1);
  done_ = new ActionButton(Paint::text(ostrel::tr("Done")), true);
  done_->setObjectName("done");
  done_->setDefault(true);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  footer->addWidget(done_);
  column->addLayout(footer);
  // The keyboard starts on the button Return presses.
  done_->setFocus(Qt::OtherFocusReason);
}

// QDialog leads both accept() and reject() here, so "Done" and Escape clear the run alike.
// Clearing comes first: whoever hears the dialog's finished signal already finds the batch gone.
// The rows shown are not affected, as their labels hold the text themselves.
void BatchResult::done(int result) {
  scanner_.clearBatch();
  QDialog::done(result);
}

bool BatchResult::event(QEvent* event) {
  // The dialog handles the event first and the placement follows, so the placement works with the
  // state the dialog is left in. The return value stays the dialog's own.
  const bool handled = QDialog::event(event);
  // Over its window, inside the free area of the window's screen.
  placement_.follow(*this, *event);
  return handled;
}

void BatchResult::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Green stands for a clean run, orange for one that is not.
  Paint::backdrop(painter, QRectF(rect()), true, clean_ ? Palette::green : Palette::orange);
}

}  // namespace ostrel
