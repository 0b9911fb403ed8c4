#include "OstrelApp/Widgets/Agents/AgentAccessRow.h"

#include "OstrelApp/Models/Agents/AgentAccess.h"
#include "OstrelApp/Models/Agents/AgentAccessRules.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "OstrelL10n/L10n.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

QLabel* stars(int size) {
  return ViewParts::symbol("sparkles", size, Palette::accent);
}

QWidget* stepRow(const AgentAccessRules::Step& step, AgentAccess& access, QWidget* owner) {
  using Button = AgentAccessRules::Step::Button;
  auto* row = new QWidget;
  row->setObjectName("step");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // A step without a state is a command to run elsewhere: a terminal, not an arrow, which would look
  // like something that opens here.
  const char* glyph = !step.done ? "terminal" : *step.done ? "checkmark.circle.fill" : "circle";
  auto* status = ViewParts::symbol(glyph, 16, step.done == true ? Palette::green : Palette::secondary);
  status->setFixedWidth(18);
  layout->addWidget(status, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = ViewParts::label(step.title, 13, Palette::white, QFont::Medium);
  title->setObjectName("stepTitle");
  texts->addWidget(title);
  auto* detail = ViewParts::label(step.detail, 11, Palette::secondary, QFont::Normal, true);
  detail->setObjectName("stepDetail");
  texts->addWidget(detail);
  if (step.copy) {
    auto* copyRow = new QHBoxLayout;
    copyRow->setSpacing(6);
    // The whole command, wrapped onto as many lines as it needs: the user reads it before running
    // it (the download address, the step that shows the script), and may select any part of it;
    // the copy button beside it takes it whole.
    auto* command = ViewParts::label(*step.copy, 11, Palette::whiteAt(0.85), QFont::Normal, true);
    command->setObjectName("command");
    command->setTextFormat(Qt::PlainText);
    QFont mono = command->font();
    mono.setFamily("monospace");
    mono.setStyleHint(QFont::Monospace);
    command->setFont(mono);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    copyRow->addWidget(command, 1);
    auto* copy = ViewParts::iconButton("doc.on.doc", 12, Palette::secondary, ostrel::tr("Copy"));
    copy->setObjectName("copy");
    QObject::connect(copy, &QToolButton::clicked, owner, [text = *step.copy] { AppWorkspace::copy(text); });
    copyRow->addWidget(copy, 0, Qt::AlignTop);
    texts->addLayout(copyRow);
  }
  layout->addLayout(texts, 1);
  if (step.button != Button::none) {
    auto* button = new ActionButton(Paint::text(step.buttonTitle), false);
    button->setObjectName(step.button == Button::setUp ? "setUp"
                          : step.button == Button::add ? "add"
                                                       : "retry");
    button->setEnabled(AgentAccessRules::enabled(step, access));
    const bool claude = step.title == "Claude Code";
    QObject::connect(button, &QPushButton::clicked, owner, [&access, kind = step.button, claude] {
      if (kind == Button::setUp)
        access.linkCLI();
      else if (kind == Button::retry)
        access.refresh();
      else if (claude)
        access.addToClaude();
      else
        access.addToCodex();
    });
    layout->addWidget(button, 0, Qt::AlignTop);
  }
  return row;
}

}  // namespace

AgentAccessSheet::AgentAccessSheet(std::shared_ptr<AgentAccess> access, QWidget* parent)
    : QDialog(parent), access_(std::move(access)) {
  setObjectName("agentAccessSheet");
  setFixedWidth(520);
  setStyleSheet("QDialog { background: #1f2030; }");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(stars(22), 0, Qt::AlignTop);
  auto* intro = new QVBoxLayout;
  intro->setSpacing(3);
  intro->addWidget(
      ViewParts::label(ostrel::tr("Let AI agents check this Mac"), 15, Palette::white, QFont::DemiBold));
  intro->addWidget(ViewParts::label(
      ostrel::tr(
          "ostrel-aide gives Claude Code, Codex and other agents the ostrel command: why the Mac is slow, "
          "temperatures and fans, disk cleanup that knows AI tools, and AI agent diagnostics. It is part of "
          "the "
          "*-aide family. Agents look freely; they only clean, change fans or quit programs when you ask."),
      13, Palette::secondary, QFont::Normal, true));
  header->addLayout(intro, 1);
  column->addLayout(header);
  auto* stepsHolder = new QWidget;
  steps_ = new QVBoxLayout(stepsHolder);
  steps_->setContentsMargins(0, 0, 0, 0);
  steps_->setSpacing(14);
  column->addWidget(stepsHolder);
  auto* examples = new QVBoxLayout;
  examples->setSpacing(3);
  examples->addWidget(
      ViewParts::label(ostrel::tr("Try asking your agent"), 13, Palette::white, QFont::DemiBold));
  for (const char* example :
       {"“Why is my Mac so slow right now?”", "“Which old AI sessions take the most space?”",
        "“Is anything wrong with my MCP servers or hooks?”", "“Turn the fans to max.”"}) {
    examples->addWidget(ViewParts::label(ostrel::tr(example), 13, Palette::secondary));
  }
  column->addLayout(examples);
  message_ = ViewParts::label("", 11, Palette::secondary, QFont::Normal, true);
  message_->setObjectName("message");
  column->addWidget(message_);
  auto* footer = new QHBoxLayout;
  progress_ = new QHBoxLayout;
  progress_->setSpacing(6);
  footer->addLayout(progress_);
  footer->addStretch(1);
  auto* done = new ActionButton(Paint::text(ostrel::tr("Done")), true);
  done->setObjectName("done");
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  footer->addWidget(done);
  column->addLayout(footer);
  subscription_ = access_->subscribe([this] { refresh(); });
  refresh();
  // The keyboard starts on the button Return presses.
  done->setFocus(Qt::OtherFocusReason);
}

bool AgentAccessSheet::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::LayoutRequest) fitHeight();
  // Over its window, inside the free area of the window's screen.
  placement_.follow(*this, *event);
  return handled;
}

void AgentAccessSheet::fitHeight() {
  // The steps are rebuilt whenever the model changes, after the sheet has taken its size, and a
  // window does not follow its texts' height for its width by itself: the sheet takes the height
  // its texts need at its width, so that wrapped details are never squeezed into fewer lines (nor
  // the sheet left with gaps).
  const int height = layout()->totalHeightForWidth(width());
  if (height > 0 && height != this->height()) setFixedHeight(height);
}

AgentAccessSheet::~AgentAccessSheet() {
  access_->unsubscribe(subscription_);
}

void AgentAccessSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  access_->refresh();
}

void AgentAccessSheet::refresh() {
  // The keyboard stays on the same control of the same step when the steps are rebuilt.
  int focusedStep = -1;
  QString focusedControl;
  for (int index = 0; index < steps_->count(); ++index) {
    QWidget* row = steps_->itemAt(index)->widget();
    QWidget* focus = QApplication::focusWidget();
    if (row != nullptr && focus != nullptr && row->isAncestorOf(focus)) {
      focusedStep = index;
      focusedControl = focus->objectName();
    }
  }
  ViewParts::clear(steps_);
  for (const auto& step : AgentAccessRules::steps(*access_)) {
    QWidget* row = stepRow(step, *access_, this);
    steps_->addWidget(row);
    row->show();  // counted by the layout at once, not only once the queued show has run
  }
  if (focusedStep >= 0 && focusedStep < steps_->count()) {
    QWidget* row = steps_->itemAt(focusedStep)->widget();
    if (auto* control = row->findChild<QWidget*>(focusedControl); control != nullptr && control->isEnabled())
      control->setFocus(Qt::TabFocusReason);
  }
  message_->setText(Paint::text(access_->message().value_or("")));
  message_->setVisible(access_->message().has_value());
  ViewParts::clear(progress_);
  if (const auto line = AgentAccessRules::progress(*access_)) {
    progress_->addWidget(ViewParts::spinner(30));
    progress_->addWidget(ViewParts::label(*line, 11, Palette::secondary));
  }
  fitHeight();
}

AgentAccessRow::AgentAccessRow(MonitorLoop& loop, std::string home, QWidget* parent)
    : QWidget(parent), access_(std::make_shared<AgentAccess>(loop, std::move(home))) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 11, 16, 11);
  row->setSpacing(10);
  row->addWidget(stars(16));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(ViewParts::label(ostrel::tr("AI agents (ostrel-aide)"), 13, Palette::whiteAt(0.9)));
  // The state may be a sentence (a missing program, what to do): it wraps rather than widen the row.
  state_ = ViewParts::label("", 11, Palette::secondary, QFont::Normal, true);
  state_->setObjectName("agentAccessState");
  texts->addWidget(state_);
  row->addLayout(texts, 1);
  button_ = new ActionButton("", false);
  button_->setObjectName("agentAccess");
  connect(button_, &QPushButton::clicked, this, [this] { openSheet(); });
  row->addWidget(button_);
  subscription_ = access_->subscribe([this] { refresh(); });
  refresh();
}

AgentAccessRow::~AgentAccessRow() {
  access_->unsubscribe(subscription_);
}

void AgentAccessRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  access_->refresh();
}

void AgentAccessRow::refresh() {
  const auto text = AgentAccessRules::row(*access_);
  state_->setText(Paint::text(text.state));
  ViewParts::setLabelStyle(*state_, 11, text.ready ? Palette::green : Palette::secondary);
  button_->setText(Paint::text(text.button));
}

void AgentAccessRow::openSheet() {
  if (!sheet_) {
    sheet_ = new AgentAccessSheet(access_, window());
    sheet_->setWindowModality(Qt::WindowModal);
  }
  sheet_->open();
}

}  // namespace ostrel
