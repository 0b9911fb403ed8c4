/*
 * Draws the diagnostics start page from the scanner's state. The constructor sets up one scrolling
 * column, subscribes and calls refresh(), which empties that column and builds it again on each
 * change, so nothing the user unfolded in it carries over. DiagnosticsRules chooses the hero's
 * text and control and the contents of the cards; the page turns them into widgets. Clicks go out
 * two ways: scans and confirmed repairs to the scanner, a chosen area to the open_ callback.
 */
#include "OstrelApp/Widgets/Agents/DiagnosticsHome.h"

#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Widgets/Agents/AgentActivity.h"
#include "OstrelApp/Widgets/Agents/DiagnosticScanControl.h"
#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/BigRoundButton.h"
#include "OstrelApp/Widgets/Components/CategoryCard.h"
#include "OstrelApp/Widgets/Components/ConfirmAction.h"
#include "OstrelApp/Widgets/Components/HeroStatus.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ostrel {

DiagnosticsHome::DiagnosticsHome(AgentScanner& scanner, std::function<void(Area)> open, QWidget* parent)
    : QScrollArea(parent), scanner_(scanner), open_(std::move(open)) {
  auto* page = new QWidget;
  page->setObjectName("diagnosticsHome");
  page->setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(40, 54, 40, 40);
  auto* holder = new QWidget;
  holder->setMaximumWidth(920);
  column_ = new QVBoxLayout(holder);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(34);
  outer->addWidget(holder);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(page);
  WindowPage::styleScrolling(*this);
  // Subscribes only once column_ is in place, as refresh() clears and fills it.
  subscription_ = scanner_.subscribe([this] { refresh(); });
  refresh();
}

DiagnosticsHome::~DiagnosticsHome() {
  // The callback captured this page's pointer, so it must not stay with the scanner after the page
  // is gone.
  scanner_.unsubscribe(subscription_);
}

void DiagnosticsHome::refresh() {
  ViewParts::clear(column_);
  const auto hero = DiagnosticsRules::hero(scanner_);
  auto* top = new QVBoxLayout;
  top->setSpacing(26);
  auto* status = new HeroStatus(hero.symbol, hero.color, Paint::text(hero.title), Paint::text(hero.subtitle),
                                hero.progress, hero.spinning);
  status->setObjectName("hero");
  top->addWidget(status, 0, Qt::AlignHCenter);
  using Control = DiagnosticsRules::Hero::Control;
  // The hero's control decides what stands under the status: one big button, a row for fixing and
  // checking, or nothing for any other value.
  if (hero.control == Control::checkAgain) {
    auto* again =
        new BigRoundButton(Paint::text(ostrel::tr("Check Again")), hero.buttonColor, scanner_.scanning());
    again->setObjectName("checkAgain");
    connect(again, &QAbstractButton::clicked, this, [this] { scanner_.scan(0); });
    top->addWidget(again, 0, Qt::AlignHCenter);
  } else if (hero.control == Control::fixAndCheck) {
    // Equal stretches at both ends center the row, whether it holds one button or two.
    auto* row = new QHBoxLayout;
    row->setSpacing(30);
    row->addStretch(1);
    // With nothing to fix the row holds just the smaller "Check Again"; with five fixable items
    // the English label reads "Fix 5".
    if (hero.fixable > 0) {
      auto* fix = new BigRoundButton(Paint::text(ostrel::tr("Fix %1$@", std::to_string(hero.fixable))),
                                     AgentStyle::actionBlue, scanner_.busy());
      fix->setObjectName("fixAll");
      connect(fix, &QAbstractButton::clicked, this, [this] {
        // The fixes are read at the click, not when the page was built, and then copied into the
        // confirmation's callback. The list the user is asked about is therefore the list
        // performed, even if the scanner's own list changes in between.
        const auto fixes = scanner_.bulkFixes();
        presentConfirmation(this, DiagnosticsRules::homeFixes(fixes),
                            [this, fixes] { scanner_.performAll(fixes); });
      });
      row->addWidget(fix, 0, Qt::AlignVCenter);
    }
    auto* again =
        new PillButton(Paint::text("\u21BB " + ostrel::tr("Check Again")), false, AgentStyle::actionBlue);
    again->setObjectName("checkAgain");
    again->setEnabled(!scanner_.busy());
    connect(again, &QAbstractButton::clicked, this, [this] { scanner_.scan(0); });
    row->addWidget(again, 0, Qt::AlignVCenter);
    row->addStretch(1);
    top->addLayout(row);
  }
  column_->addLayout(top);
  column_->addWidget(new DiagnosticScanControl(scanner_));
  if (!scanner_.history().empty()) column_->addWidget(new AgentActivity(scanner_));
  const auto& batch = scanner_.batch();
  // The area cards need a report and no repair run under way. No batch, or a finished one, lets
  // them show; an unfinished one holds them back until a later refresh finds it finished or
  // cleared.
  if (scanner_.report() && (!batch || batch->finished)) {
    auto* grid = new AdaptiveGrid(180, 16, 2, AdaptiveGrid::Layout::adaptive);
    grid->setObjectName("areaCards");
    std::vector<QWidget*> cards;
    for (const auto& card : DiagnosticsRules::cards(*scanner_.report())) {
      auto* widget = new CategoryCard(AgentStyle::symbol(card.area), AgentStyle::tint(card.area),
                                      Paint::text(AgentStyle::title(card.area)), Paint::text(card.status),
                                      card.statusColor, card.count);
      widget->setObjectName(
          QString::fromUtf8(rawValue(card.area).data(), static_cast<int>(rawValue(card.area).size())));
      // The card is a loop variable and gone when the click comes, so its area is copied out for
      // the callback.
      const Area area = card.area;
      connect(widget, &QAbstractButton::clicked, this, [this, area] { open_(area); });
      cards.push_back(widget);
    }
    grid->setItems(std::move(cards));
    column_->addWidget(grid);
  }
  // Takes up the spare height, so the sections stay together at the top when they do not fill the
  // window.
  column_->addStretch(1);
}

}  // namespace ostrel
