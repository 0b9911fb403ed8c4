#include "OstrelApp/Widgets/Apps/CardStack.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

// A stack of fixed-height cards in a scroll area, as the apps page holds its list. Its clock moves
// only as cards are made, each costing `cardCost` (nothing unless a test says so): what a turn
// makes does not depend on the machine's speed.
struct StackWorld {
  StackWorld() {
    scroll.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    stack = new CardStack(
        scroll, 8,
        [this](const std::string& key) {
          elapsed += cardCost;
          auto* card = new QLabel(QString::fromStdString(key));
          card->setFixedHeight(40);
          return card;
        },
        [this](const std::string&, QWidget& card) {
          if (card.property("version").toInt() == version) return;
          elapsed += updateCost;
          card.setProperty("version", version);
        });
    stack->clock = [this] { return elapsed; };
    layout->addWidget(stack);
    layout->addStretch(1);
    scroll.setWidget(column);
    scroll.resize(400, 600);
    scroll.show();
    QCoreApplication::processEvents();
  }
  // The keys whose cards are shown in the viewport, in order; a key without a shown card ends them.
  std::vector<std::string> inView() const {
    std::vector<std::string> keys;
    QWidget* viewport = scroll.viewport();
    for (const auto& key : stack->order()) {
      QWidget* card = stack->card(key);
      if (card == nullptr || !card->isVisible() || card->mapTo(viewport, QPoint(0, 0)).y() >= viewport->height())
        break;
      keys.push_back(key);
    }
    return keys;
  }
  // Turns of the event loop until one makes no card: what an earlier order left to make is made.
  void settle() {
    for (int turn = 0; turn < 100; ++turn) {
      const int before = stack->builds();
      QCoreApplication::sendPostedEvents();
      if (stack->builds() == before) return;
    }
  }
  // Whether the cards shown reach the viewport's bottom.
  bool viewWhole() const {
    auto keys = inView();
    if (keys.empty()) return false;
    QWidget* last = stack->card(keys.back());
    return last->mapTo(scroll.viewport(), QPoint(0, last->height())).y() + 8 >= scroll.viewport()->height();
  }
  QScrollArea scroll;
  CardStack* stack = nullptr;
  std::chrono::nanoseconds elapsed{0};
  std::chrono::milliseconds cardCost{0};
  // What each card is to show, and what bringing a card that shows less up to date costs.
  int version = 0;
  std::chrono::milliseconds updateCost{0};
};

std::vector<std::string> keys(int from, int to) {
  std::vector<std::string> result;
  for (int i = from; i < to; ++i) result.push_back("card " + std::to_string(i));
  return result;
}

// An order made at once shows every card in view at once, whatever its cards cost. One made in
// turns makes, in each turn of the event loop, the cards that fit the turn's budget of 20 ms, and
// at least one: in view first, top first, until the view is whole. The order itself is taken at
// once.
TEST(CardStack, MakesTheCardsInViewAtOnceOrInTurnsWithinTheBudget) {
  using std::chrono::milliseconds;
  StackWorld world;
  world.cardCost = milliseconds(8);
  world.stack->setOrder(keys(0, 200));
  EXPECT_TRUE(world.viewWhole()) << "at once";

  struct Case {
    milliseconds cost;
    int perTurn;
  } cases[] = {{milliseconds(8), 2}, {milliseconds(5), 4}, {milliseconds(30), 1}};
  int from = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cost.count()) + " ms a card");
    world.settle();
    world.cardCost = c.cost;
    int before = world.stack->builds();
    world.stack->setOrder(keys(from, from + 200), CardStack::Making::inTurns);
    EXPECT_EQ(world.stack->order(), keys(from, from + 200));
    EXPECT_EQ(world.stack->builds() - before, c.perTurn) << "the first turn";
    EXPECT_EQ(world.inView(), keys(from, from + c.perTurn)) << "the top of the view first";
    int turns = 1;
    while (!world.viewWhole() && turns < 100) {
      before = world.stack->builds();
      QCoreApplication::sendPostedEvents();
      ++turns;
      EXPECT_GE(world.stack->builds() - before, 1) << "turn " << turns;
      EXPECT_LE(world.stack->builds() - before, c.perTurn) << "turn " << turns;
    }
    EXPECT_TRUE(world.viewWhole()) << "the next turns make the rest";
    EXPECT_GT(turns, 2);
    from += 200;
  }

  const int before = world.stack->builds();
  world.stack->setOrder(keys(from, from + 200), CardStack::Making::inTurns);
  world.stack->setOrder(keys(from, from + 200));
  EXPECT_TRUE(world.viewWhole()) << "an order asked at once is whole at once, turns pending or not";
  EXPECT_GT(world.stack->builds() - before, 6);
}

// When every card's state changes, the cards in view are brought up to date at once; those near
// view only while the turn has time left (one at least a turn), the rest in the next turns.
TEST(CardStack, BringsTheCardsNearViewUpToDateWithinTheBudget) {
  StackWorld world;
  world.scroll.resize(400, 800);  // taller than the least view the stack assumes: the view is what shows
  QCoreApplication::processEvents();
  world.stack->setOrder(keys(0, 200));
  world.settle();
  const auto upToDate = [&](bool inView) {
    int count = 0;
    for (const auto& [key, card] : world.stack->made()) {
      const bool shown = card->isVisible() && card->mapTo(world.scroll.viewport(), QPoint(0, 0)).y() <
                                                  world.scroll.viewport()->height();
      if (shown == inView && card->property("version").toInt() == world.version) ++count;
    }
    return count;
  };
  const int inView = static_cast<int>(world.inView().size());
  const int nearView = static_cast<int>(world.stack->made().size()) - inView;
  ASSERT_GT(nearView, 10);

  world.version = 1;
  world.updateCost = std::chrono::milliseconds(8);
  world.stack->setOrder(keys(0, 200));
  EXPECT_EQ(upToDate(true), inView) << "in view at once";
  EXPECT_EQ(upToDate(false), 1) << "near view, one: the turn had no time left";
  int turns = 1;
  while (upToDate(false) < nearView && turns < 100) {
    const int before = upToDate(false);
    QCoreApplication::sendPostedEvents();
    ++turns;
    EXPECT_GE(upToDate(false) - before, 1) << "turn " << turns;
    EXPECT_LE(upToDate(false) - before, 3) << "turn " << turns << ": 8 ms each within 20 ms, and the one past it";
  }
  EXPECT_EQ(upToDate(false), nearView) << "every card near view, in the end";
  EXPECT_EQ(upToDate(true), inView);
}

// Cards kept hidden for keys out of the order are handed to keys that need one when the stack is
// asked to, and made anew otherwise; a handed card answers to its new key only.
TEST(CardStack, HandsKeptCardsToNewKeysOnlyWhenAsked) {
  StackWorld world;
  world.stack->keeps = [](const std::string&) { return true; };
  world.stack->setOrder(keys(0, 200));
  const int made = world.stack->builds();
  ASSERT_GT(made, 20);

  world.stack->setOrder(keys(200, 400));
  EXPECT_EQ(world.stack->builds(), 2 * made) << "without reuse, kept cards wait for their keys";
  EXPECT_NE(world.stack->card("card 0"), nullptr);

  std::vector<std::pair<std::string, QWidget*>> handed;
  world.stack->reuse = [&](const std::string& key, QWidget& card) {
    handed.emplace_back(key, &card);
    static_cast<QLabel&>(card).setText(QString::fromStdString(key));
  };
  world.stack->setOrder(keys(400, 420));
  EXPECT_EQ(world.stack->builds(), 2 * made) << "the kept cards are used";
  EXPECT_EQ(handed.size(), 20u);
  EXPECT_TRUE(world.viewWhole());
  for (const auto& key : keys(400, 420)) {
    QWidget* card = world.stack->card(key);
    EXPECT_TRUE(card != nullptr && card->isVisible()) << key;
  }
  for (const auto& [key, card] : handed) {
    EXPECT_EQ(world.stack->card(key), card);
    EXPECT_EQ(world.stack->keyOf(*card), key);
    EXPECT_EQ(static_cast<QLabel*>(card)->text().toStdString(), key);
  }
  std::set<QWidget*> distinct;
  for (const auto& [key, card] : world.stack->made()) {
    EXPECT_TRUE(distinct.insert(card).second) << key << " shares its card with another key";
  }
  EXPECT_EQ(world.stack->made().size(), static_cast<std::size_t>(2 * made)) << "no card lost or added";

  world.stack->setOrder(keys(0, 200));
  EXPECT_TRUE(world.viewWhole()) << "keys whose cards were handed away get cards again";
  for (const auto& key : world.inView())
    EXPECT_EQ(static_cast<QLabel*>(world.stack->card(key))->text().toStdString(), key);
}

}  // namespace
}  // namespace ostrel::testing
