/*
 * Shows the browser pages the model found, lets the user tick some of them and closes those after
 * a confirmation. The constructor builds the sections once and files buttons and notes by name;
 * from then on refresh reads the model and sets texts, visibility and enabled states. Clicks
 * either call the model or change the view's own state (filter, search text, pending close plan)
 * and call refresh, and the model's subscription leads back to refresh as well. The sections must
 * exist before the first refresh, which uses them without null checks.
 */
#include "OstrelApp/Widgets/Browser/ChromePagesView.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Browser/ChromePagesRules.h"
#include "OstrelApp/Widgets/Browser/PageRow.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ostrel {

using ChromeInspector::Diagnosis;
namespace Rules = ChromePagesRules;

namespace {

// The seconds between the two measuring rounds of a check started here.
constexpr double watchSeconds = 60;

// A caption-size text in a colour, wrapping onto as many lines as it needs.
QLabel* note(const std::string& text, Rgba color, const char* name = "") {
  auto* label = ViewParts::label(text, 11, color, QFont::Normal, true);
  label->setObjectName(name);
  return label;
}

// Compares after the conversion to QString, so a refresh that changes nothing leaves the label
// alone. refresh runs on every model notification and every keystroke in the search field, and
// most texts stay the same between two runs.
void showPageText(QLabel& label, const std::string& text) {
  QString shown = Paint::text(text);
  if (label.text() != shown) label.setText(shown);
}

// The role becomes the object name, and the same string is the button's key in buttons_. Renaming
// a role therefore means changing the lookups in the refresh methods as well.
ActionButton* makeButton(const std::string& title, bool prominent, const char* role) {
  auto* made = new ActionButton(Paint::text(title), prominent);
  made->setObjectName(role);
  QFont small = made->font();
  small.setPixelSize(12);
  made->setFont(small);
  return made;
}

// A column at most `width` wide, centred in the full width.
QWidget* centred(QWidget* column, int width) {
  // The maximum width does the limiting and the stretches share what is left. With a width of 820
  // in a holder of 1200, the column stops at 820 and each side gets 190. In a holder narrower than
  // that, the factor of 1000 against 1 and 1 gives the column nearly all of it.
  column->setMaximumWidth(width);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(column, 1000);
  row->addStretch(1);
  return holder;
}

}  // namespace

ChromePagesView::ChromePagesView(ChromePagesModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  buildHeader(page);

  auto* scroll = new QScrollArea;
  scroll->setObjectName("results");
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget;
  column_ = new QVBoxLayout(column);
  column_->setContentsMargins(32, 16, 32, 32);
  column_->setSpacing(18);
  progress_ = buildProgress();
  column_->addWidget(progress_);
  content_ = buildContent();
  column_->addWidget(content_);
  // Takes the spare height, so that short results stay at the top of the scroll area instead of
  // spreading over it.
  column_->addStretch(1);
  scroll->setWidget(centred(column, 820));
  WindowPage::styleScrolling(*scroll);
  page->addWidget(scroll, 1);
  page->addWidget(buildFooter());

  // Subscribed only once everything is built, since a notification runs refresh over all the
  // sections. The direct call after it draws the model's present state without waiting for a
  // change.
  subscription_ = model_.subscribe([this] { refresh(); });
  refresh();
}

// The subscribed lambda holds a bare `this`, so it is taken back here; a notification after the
// view is gone would call into a destroyed object.
ChromePagesView::~ChromePagesView() {
  model_.unsubscribe(subscription_);
}

void ChromePagesView::buildHeader(QVBoxLayout* page) {
  auto* header = new QWidget;
  auto* stack = new QVBoxLayout(header);
  stack->setContentsMargins(32, 48, 32, 32);
  stack->setSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = ViewParts::label(ostrel::tr("Browser pages"), 26, Palette::white, QFont::Bold);
  title->setObjectName("title");
  titles->addWidget(title);
  summary_ = note("", Palette::secondary, "summary");
  titles->addWidget(summary_);
  stack->addLayout(titles);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto* stop = makeButton(ostrel::tr("Stop"), false, "stop");
  connect(stop, &QPushButton::clicked, this, [this] { model_.stop(); });
  auto* refreshTabs = makeButton(ostrel::tr("Refresh tabs"), false, "refreshTabs");
  // The first argument separates the two kinds of check: false lists the tabs, true measures
  // memory. The seconds are passed in both cases.
  connect(refreshTabs, &QPushButton::clicked, this, [this] { model_.start(false, watchSeconds); });
  auto* measure = makeButton(ostrel::tr("Measure memory"), true, "measure");
  connect(measure, &QPushButton::clicked, this, [this] { model_.start(true, watchSeconds); });
  // Each button is filed under its object name, the role given to makeButton. All three share the
  // row, and refresh hides those that do not apply at the moment.
  for (auto* one : {stop, refreshTabs, measure}) {
    buttons->addWidget(one);
    buttons_[one->objectName().toStdString()] = one;
  }
  buttons->addStretch(1);
  stack->addLayout(buttons);
  page->addWidget(centred(header, 884));
}

// Builds the parts for every kind of progress side by side; refreshProgress then picks the ones
// that fit, so the pause icon and the button to check again are present but hidden unless the
// check was stopped.
QWidget* ChromePagesView::buildProgress() {
  auto* block = new QWidget;
  block->setObjectName("progress");
  auto* stack = new QVBoxLayout(block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  pauseIcon_ = ViewParts::symbol("pause.circle", 14, Palette::secondary);
  line->addWidget(pauseIcon_);
  progressText_ = ViewParts::label("", 13, Palette::white);
  progressText_->setObjectName("progressText");
  line->addWidget(progressText_, 1);
  stack->addLayout(line);
  progressBar_ = new QProgressBar;
  progressBar_->setObjectName("progressBar");
  progressBar_->setTextVisible(false);
  progressBar_->setFixedHeight(6);
  stack->addWidget(progressBar_);
  auto* again = makeButton(ostrel::tr("Check again"), false, "checkAgain");
  connect(again, &QPushButton::clicked, this, [this] { model_.start(false, watchSeconds); });
  buttons_["checkAgain"] = again;
  stack->addWidget(again, 0, Qt::AlignLeft);
  // The text is fixed when the view is built; refreshProgress only shows it while the model is
  // measuring.
  debuggingNote_ = note(ChromeInspector::debuggingBarNote(model_.app()), Palette::orange, "debuggingNote");
  stack->addWidget(debuggingNote_);
  stack->addWidget(
      note(ostrel::tr("Ostrel reads page IDs, titles, addresses, memory and current-tab markers, never "
                      "page content. Nothing closes without confirmation."),
           Palette::secondary, "privacyNote"));
  return block;
}

// The order of the add and addWidget calls is the order on screen. Optional blocks are built here
// once, whatever the model holds, and refreshContent shows or hides them, so a block that comes
// and goes keeps its place.
QWidget* ChromePagesView::buildContent() {
  auto* content = new QWidget;
  content->setObjectName("content");
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(18);
  // Makes an empty note and files it under its own object name, the name refreshContent later
  // looks it up by.
  auto add = [&](const char* name, Rgba color) {
    QLabel* made = note("", color, name);
    notes_[name] = made;
    stack->addWidget(made);
  };
  add("closeFailed", Palette::red);

  review_ = new QWidget;
  review_->setObjectName("review");
  auto* review = new QVBoxLayout(review_);
  review->setContentsMargins(0, 0, 0, 0);
  review->setSpacing(8);
  reviewSummary_ = ViewParts::label("", 13, Palette::white, QFont::DemiBold, true);
  reviewSummary_->setObjectName("reviewSummary");
  review->addWidget(reviewSummary_);
  reviewDetail_ = note("", Palette::secondary, "reviewDetail");
  review->addWidget(reviewDetail_);
  stack->addWidget(review_);
  add("stale", Palette::orange);
  // This text does not vary, so it is set once here and refreshContent only switches the note's
  // visibility.
  showPageText(*notes_["stale"],
               ostrel::tr("Page figures are from before closing. Measure again for fresh per-page memory."));

  // The pages to choose from.
  auto* selection = new QWidget;
  selection->setObjectName("pageSelection");
  auto* section = new QVBoxLayout(selection);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(10);
  section->addWidget(
      ViewParts::label(ostrel::tr("Choose pages to close"), 13, Palette::white, QFont::DemiBold));
  section->addWidget(
      note(ostrel::tr("Recommendations are candidates, not automatic closures. Current pages are "
                      "excluded; unsaved input, pinned status and audio are not inspected."),
           Palette::secondary));
  auto* tools = new QHBoxLayout;
  tools->setSpacing(10);
  filter_ = new SegmentedPicker(
      {Paint::text(ostrel::tr("All pages")), Paint::text(ostrel::tr("Recommended"))}, 0, 230);
  filter_->setObjectName("filter");
  filter_->setAccessibleName(Paint::text(ostrel::tr("Pages")));
  // Index 1 is the second label, the recommended pages. The choice lives in the view and not in
  // the model, so nothing would notify of it: refresh has to be called by hand.
  filter_->onChange = [this](int index) {
    onlyRecommended_ = index == 1;
    refresh();
  };
  tools->addWidget(filter_);
  // The title is left empty because refreshRows writes it with the current count, such as "Select
  // recommended (3)".
  auto* recommended = makeButton("", false, "selectRecommended");
  connect(recommended, &QPushButton::clicked, this, [this] { model_.selectRecommended(); });
  buttons_["selectRecommended"] = recommended;
  tools->addWidget(recommended);
  tools->addStretch(1);
  section->addLayout(tools);
  search_ = ViewParts::searchField(ostrel::tr("Search pages"));
  search_->setObjectName("searchPages");
  // The search text is read from the field by refreshRows, so there is no copy of it to keep in
  // step.
  connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
  section->addWidget(search_);
  QLabel* identities =
      note(ostrel::tr("Tab identities are unavailable. Check Ostrel's Automation permission and "
                      "refresh tabs. These rows stay read-only until individual tabs can be "
                      "identified."),
           Palette::orange, "identities");
  notes_["identities"] = identities;
  section->addWidget(identities);
  rows_.layout()->setSpacing(10);
  rows_.layout()->setContentsMargins(0, 0, 0, 0);
  section->addLayout(rows_.layout());
  QLabel* noMatch = note("", Palette::secondary, "noMatch");
  notes_["noMatch"] = noMatch;
  section->addWidget(noMatch);
  stack->addWidget(selection);

  // The prompt to measure after a tab listing.
  measurePrompt_ = new QWidget;
  measurePrompt_->setObjectName("measurePrompt");
  measurePrompt_->setAttribute(Qt::WA_StyledBackground);
  QColor accent = Paint::color(Palette::accent);
  // The selector names this one widget, so that the tinted background and the round corners do not
  // reach the labels and the button inside it.
  measurePrompt_->setStyleSheet(QStringLiteral("QWidget#measurePrompt { background: rgba(%1,%2,%3,0.08); "
                                               "border-radius: 8px; }")
                                    .arg(accent.red())
                                    .arg(accent.green())
                                    .arg(accent.blue()));
  auto* prompt = new QVBoxLayout(measurePrompt_);
  prompt->setContentsMargins(10, 10, 10, 10);
  prompt->setSpacing(6);
  prompt->addWidget(
      ViewParts::label(ostrel::tr("Which page leaks or uses the most memory? Measure every page "
                                  "twice, a minute apart."),
                       13, Palette::white, QFont::Normal, true));
  prompt->addWidget(note(ChromeInspector::debuggingBarNote(model_.app()), Palette::secondary));
  auto* measure = makeButton(ostrel::tr("Measure memory"), true, "measurePromptButton");
  connect(measure, &QPushButton::clicked, this, [this] { model_.start(true, watchSeconds); });
  buttons_["measurePromptButton"] = measure;
  prompt->addWidget(measure, 0, Qt::AlignLeft);
  stack->addWidget(measurePrompt_);

  add("hidden", Palette::orange);
  add("gap", Palette::secondary);
  add("comparison", Palette::orange);

  workers_ = new QWidget;
  workers_->setObjectName("workers");
  auto* workers = new QVBoxLayout(workers_);
  workers->setContentsMargins(0, 0, 0, 0);
  workers->setSpacing(8);
  workers->addWidget(ViewParts::label(ostrel::tr("Workers"), 13, Palette::white, QFont::DemiBold));
  workers->addWidget(
      note(ostrel::tr("Background scripts associated with a site; closing a tab may not stop all of them."),
           Palette::secondary));
  workerRows_ = new QVBoxLayout;
  workerRows_->setSpacing(6);
  workers->addLayout(workerRows_);
  stack->addWidget(workers_);

  hint_ = new QWidget;
  hint_->setObjectName("hint");
  auto* hint = new QVBoxLayout(hint_);
  hint->setContentsMargins(0, 0, 0, 0);
  hint->setSpacing(6);
  QLabel* hintText = note("", Palette::secondary, "hintText");
  // Filed as "hint" although the label's object name is "hintText": the object name "hint" belongs
  // to the box around it.
  notes_["hint"] = hintText;
  hint->addWidget(hintText);
  auto* copy = makeButton(ostrel::tr("Copy install command"), false, "copyInstall");
  connect(copy, &QPushButton::clicked, this,
          [] { AppWorkspace::copy(std::string(ChromeInspector::chromeAideInstall)); });
  buttons_["copyInstall"] = copy;
  hint->addWidget(copy, 0, Qt::AlignLeft);
  stack->addWidget(hint_);
  return content;
}

QWidget* ChromePagesView::buildFooter() {
  auto* footer = new QWidget;
  footer->setObjectName("selectionFooter");
  footer->setAttribute(Qt::WA_StyledBackground);
  footer->setStyleSheet("QWidget#selectionFooter { background: rgba(255,255,255,0.04); }");
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(12);
  selectionCount_ = ViewParts::label("", 13, Palette::white);
  selectionCount_->setObjectName("selectionCount");
  row->addWidget(selectionCount_);
  row->addStretch(1);
  auto* clear = makeButton(ostrel::tr("Clear selection"), false, "clearSelection");
  connect(clear, &QPushButton::clicked, this, [this] { model_.setSelected({}); });
  auto* close = makeButton(ostrel::tr("Close selected pages"), true, "closeSelected");
  // Closes nothing yet. The tabs selected at the click are copied into a plan with a fresh id, and
  // refresh opens the sheet for it. A selection that changes while the sheet is open does not
  // change the plan, so what the user confirms is what the sheet was opened for.
  connect(close, &QPushButton::clicked, this, [this] {
    ClosePlan plan{++plans_, {}};
    for (const auto& choice : model_.selectedPages()) plan.tabs.push_back(choice.tab);
    confirming_ = std::move(plan);
    refresh();
  });
  for (auto* one : {clear, close}) {
    row->addWidget(one);
    buttons_[one->objectName().toStdString()] = one;
  }
  return footer;
}

QAbstractButton* ChromePagesView::button(const std::string& role) const {
  auto found = buttons_.find(role);
  return found == buttons_.end() ? nullptr : found->second;
}

// Asks rowIDs_, the ids listed by the last refreshRows, before touching rows_. A page that the
// search or the filter leaves out gives null, even when the model still holds it.
PageRow* ChromePagesView::row(const std::string& selectionID) const {
  if (std::find(rowIDs_.begin(), rowIDs_.end(), selectionID) == rowIDs_.end()) return nullptr;
  return &rows_.at(selectionID);
}

ConfirmSheet* ChromePagesView::sheet() const {
  return sheet_;
}

// Spontaneous events come from the window system, as when a minimised window is restored. They are
// passed over, so that only the application showing this page can start a listing.
void ChromePagesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A browser without a result gets a tab listing; an earlier result or a running check is kept.
  if (!event->spontaneous() && !model_.diagnosis() && !model_.checking()) model_.start(false, watchSeconds);
}

// Minimising the window hides the page with a spontaneous event and so leaves a check running,
// while switching to another page stops it.
void ChromePagesView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Leaving the page stops its check; a close in progress goes on.
  if (!event->spontaneous() && model_.checking()) model_.stop();
}

// The one place where the model's state reaches the widgets. It sets everything from scratch
// rather than following single changes, so it may be called at any time and any number of times.
// The sheet comes last, after the page behind it is up to date.
void ChromePagesView::refresh() {
  showPageText(*summary_, Rules::summary(model_));
  bool checking = model_.checking();
  bool closing = model_.closing().has_value();
  // False during a check, so Stop then stands alone in the header; without a check the other two
  // return, Measure only if the model can measure.
  bool canMeasure = !checking && model_.canMeasure();
  buttons_["stop"]->setVisible(checking);
  buttons_["refreshTabs"]->setVisible(!checking);
  buttons_["measure"]->setVisible(canMeasure);
  const auto& diagnosis = model_.diagnosis();
  // The title speaks of measuring again only when the result on hand came from a measurement;
  // after a plain tab listing, or with no result, it is the first one.
  buttons_["measure"]->setText(Paint::text(diagnosis && diagnosis->mode == Diagnosis::Mode::devtools
                                               ? ostrel::tr("Measure again")
                                               : ostrel::tr("Measure memory")));
  // During a close both buttons stay visible but disabled, so that no new check is started from
  // the header meanwhile.
  buttons_["refreshTabs"]->setEnabled(!closing);
  buttons_["measure"]->setEnabled(!closing);

  refreshProgress();
  refreshContent();
  showPageText(*selectionCount_, Rules::selectionCount(model_));
  buttons_["clearSelection"]->setEnabled(!Rules::busy(model_) && !model_.selected().empty());
  buttons_["closeSelected"]->setText(Paint::text(Rules::closeTitle(model_)));
  buttons_["closeSelected"]->setEnabled(model_.canCloseSelected());
  refreshSheet();
}

void ChromePagesView::refreshProgress() {
  // Above the results while a check runs; in their place while there are none.
  bool shown = model_.checking() || !model_.diagnosis();
  progress_->setVisible(shown);
  // While hidden, the block keeps its old texts and bar; they are set anew before it is next seen,
  // because the visibility and the contents change in the same call.
  if (!shown) return;
  auto progress = Rules::progress(model_);
  using Kind = Rules::Progress::Kind;
  progressText_->setVisible(progress.kind != Kind::idle);
  showPageText(*progressText_, progress.text);
  pauseIcon_->setVisible(progress.kind == Kind::stopped);
  buttons_["checkAgain"]->setVisible(progress.kind == Kind::stopped);
  progressBar_->setVisible(progress.kind != Kind::stopped);
  // A known fraction is scaled to a range of 1000, so 0.25 becomes 250 and the bar moves in fine
  // steps. Without one, the range from 0 to 0 is how Qt is told to show a busy indicator with no
  // position.
  if (progress.fraction) {
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(static_cast<int>(*progress.fraction * 1000));
  } else {
    progressBar_->setRange(0, 0);
  }
  debuggingNote_->setVisible(model_.measuring());
}

void ChromePagesView::refreshContent() {
  const auto& diagnosis = model_.diagnosis();
  content_->setVisible(diagnosis.has_value());
  // Everything below reads the result, so there is nothing to bring up to date without one; the
  // whole block is hidden by then.
  if (!diagnosis) return;
  // An absent text hides the note and leaves its old words in place, unseen. The name must be one
  // that buildContent filed in notes_, since at() does not create entries.
  auto show = [this](const char* name, const std::optional<std::string>& text) {
    QLabel* label = notes_.at(name);
    label->setVisible(text.has_value());
    if (text) showPageText(*label, *text);
  };
  show("closeFailed", model_.closeFailed());
  const auto& review = model_.closeReview();
  review_->setVisible(review.has_value());
  if (review) {
    showPageText(*reviewSummary_, review->summary());
    showPageText(*reviewDetail_, review->detail());
  }
  notes_["stale"]->setVisible(model_.resultsStale());
  refreshRows();
  measurePrompt_->setVisible(Rules::showsMeasurePrompt(model_, *diagnosis));
  show("hidden", Rules::hiddenNote(*diagnosis));
  show("gap", Rules::gapNote(*diagnosis, model_.appMemoryKB(), model_.gpuKB()));
  show("comparison", Rules::comparisonNote(*diagnosis));
  auto workers = Rules::workerRows(*diagnosis);
  workers_->setVisible(!workers.empty());
  // The worker lines hold nothing the user can change, so they are simply built again on each
  // refresh instead of being matched with the old ones.
  ViewParts::clear(workerRows_);
  for (const auto& worker : workers) {
    auto* line = new QHBoxLayout;
    line->addWidget(ViewParts::label(worker.text, 13, Palette::white));
    line->addStretch(1);
    if (worker.memory) line->addWidget(ViewParts::label(*worker.memory, 11, Palette::secondary));
    workerRows_->addLayout(line);
  }
  const auto hint = Rules::hint(*diagnosis);
  hint_->setVisible(hint.has_value());
  if (hint) showPageText(*notes_["hint"], *hint);
  // The button sits inside the hint's box, so it can be seen only when there is a hint as well.
  buttons_["copyInstall"]->setVisible(Rules::showsInstallCommand(*diagnosis));
}

// Narrows the model's pages by the search text and the filter, then brings the rows in line with
// the result. The set of rows is touched only when the list of ids changed; the contents of the
// rows are renewed on every call.
void ChromePagesView::refreshRows() {
  auto pages = model_.pages();
  auto visible = Rules::visiblePages(pages, search_->text().toStdString(), onlyRecommended_);
  std::vector<std::string> ids;
  for (const auto& choice : visible) ids.push_back(choice.id());
  // Compares the ids in order, so the same pages in another order count as a change too: {a, b}
  // becoming {b, a} goes through here, while a new memory figure for a does not.
  if (ids != rowIDs_) {
    rows_.follow(ids, [] { return new PageRow; });
    for (const auto& id : ids) {
      PageRow& made = rows_.at(id);
      made.setObjectName(Paint::text(id));
      // The id is captured by value because `ids` ends with this call. The handler copies the
      // whole selection, changes one id and hands it back, so pages ticked earlier and now hidden
      // by the search stay selected.
      connect(&made, &PageRow::toggled, this, [this, id](bool on) {
        auto selected = model_.selected();
        if (on)
          selected.insert(id);
        else
          selected.erase(id);
        model_.setSelected(std::move(selected));
      });
    }
    // Kept for the comparison at the next refresh, and for row(), which answers only for these
    // ids.
    rowIDs_ = ids;
  }
  // Runs even when the ids are the same, since a row's figures, its tick and whether it is
  // recommended can change without the list changing.
  for (const auto& choice : visible)
    rows_.at(choice.id()).setRow(Rules::row(model_, choice), choice.recommended());
  // Judged over all the model's pages and not just the visible ones, so typing a search does not
  // make this warning come and go.
  notes_["identities"]->setVisible(Rules::lacksIdentities(pages));
  notes_["noMatch"]->setVisible(visible.empty());
  // Whether the model has any pages at all is passed along with the search and the filter, so that
  // the text can tell an empty browser from a search without a match.
  if (visible.empty())
    showPageText(*notes_["noMatch"], Rules::noPages(model_.app(), !pages.empty(), search_->text().toStdString(),
                                                    onlyRecommended_));
  // Counted from the model, without the search or the filter of this view: the number on the
  // button is the number it selects, even when some of those pages are out of sight.
  auto recommended = model_.recommendedPages();
  auto* select = buttons_["selectRecommended"];
  select->setText(Paint::text(ostrel::tr("Select recommended (%1$@)", std::to_string(recommended.size()))));
  select->setEnabled(!Rules::busy(model_) && !recommended.empty());
}

// Keeps the sheet in step with the pending plan. No plan means no sheet, a plan with another id
// replaces the sheet, and a sheet already open for this plan is left as it is, so that a model
// notification does not disturb the user's reading.
void ChromePagesView::refreshSheet() {
  if (sheet_ && (!confirming_ || confirming_->id != sheetFor_)) {
    sheet_->hide();
    // This may run inside the sheet's own button callback, by way of refresh. Deleting later lets
    // that callback return first; hiding makes the sheet disappear at once all the same.
    sheet_->deleteLater();
    sheet_ = nullptr;
  }
  if (!confirming_ || sheet_) return;
  sheetFor_ = confirming_->id;
  sheet_ = new ConfirmSheet(
      Rules::closeRequest(model_, confirming_->tabs),
      [this] {
        // Without a plan there is nothing left to confirm, so a second call does nothing.
        if (!confirming_) return;
        // The order matters. The tabs are moved out before the reset destroys the plan, and the
        // plan is gone and the sheet hidden before the close begins, so a refresh that the close
        // sets off does not find the plan still pending.
        auto tabs = std::move(confirming_->tabs);
        confirming_.reset();
        refresh();
        model_.close(std::move(tabs));
      },
      [this] {
        // Cancelling drops only the plan; the selection in the model stays, so the user can adjust
        // it and try again.
        confirming_.reset();
        refresh();
      },
      false, this);
  sheet_->setObjectName("closeSheet");
  sheet_->open();
}

}  // namespace ostrel
