#include "OstrelApp/Widgets/Apps/CardStack.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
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

// A new order keeps the cards of the keys it still holds, wherever they move, and deletes those of
// the keys it lost, telling `dropped` first, unless the stack `keeps` them.
TEST(CardStack, ANewOrderKeepsTheCardsOfItsKeysAndDeletesTheOthers) {
  StackWorld world;
  world.stack->setOrder(keys(0, 300));
  world.settle();
  std::map<std::string, QPointer<QWidget>> before;
  for (const auto& [key, card] : world.stack->made()) before.emplace(key, card);
  ASSERT_GT(before.size(), 20u);
  std::vector<std::string> dropped;
  world.stack->dropped = [&](const std::string& key) { dropped.push_back(key); };
  world.stack->keeps = [](const std::string& key) { return key == "card 1"; };

  // Cards 0 to 9 stay, moved below a thousand new keys; the others made leave, card 1 kept hidden.
  std::vector<std::string> order = keys(1000, 2000);
  for (const auto& key : keys(0, 10))
    if (key != "card 1") order.push_back(key);
  std::reverse(order.end() - 9, order.end());
  world.stack->setOrder(order);

  std::vector<std::string> expectedDropped;
  for (const auto& [key, card] : before) {
    SCOPED_TRACE(key);
    const bool stays = std::find(order.begin(), order.end(), key) != order.end();
    if (stays || key == "card 1") {
      EXPECT_EQ(world.stack->card(key), card.data()) << "the same card";
      EXPECT_FALSE(card.isNull());
    } else {
      expectedDropped.push_back(key);
      EXPECT_TRUE(card.isNull()) << "deleted";
      EXPECT_EQ(world.stack->card(key), nullptr);
    }
  }
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, expectedDropped);
  ASSERT_FALSE(before["card 1"].isNull());
  EXPECT_TRUE(before["card 1"]->isHidden()) << "kept out of sight";
  EXPECT_EQ(world.stack->order(), order);
}

// Turns of the event loop that lay out what changed: the stack's new height reaches the scroll
// area's range in the second.
void layOut() {
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
}

// Where the card of a key stands: its top's distance below the viewport's top.
int topInView(const StackWorld& world, const std::string& key) {
  QWidget* card = world.stack->card(key);
  if (card == nullptr || !card->isVisible()) return -100000;
  return card->mapTo(world.scroll.viewport(), QPoint(0, 0)).y();
}

// A list filled again (scanned anew, sorted otherwise, searched and cleared) keeps the card the
// user looked at, the first in view, where it stood, whatever came above it; at the very top the
// list stays at its top, so that what comes first is seen.
TEST(CardStack, AListFilledAgainKeepsTheCardInViewWhereItStood) {
  std::vector<std::string> reversed = keys(0, 300);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<std::string> inserted = keys(1000, 1040);
  for (const auto& key : keys(0, 300)) inserted.push_back(key);
  std::vector<std::string> fewerAbove = keys(30, 300);
  std::vector<std::string> moved = keys(0, 300);
  std::rotate(moved.begin(), moved.begin() + 40, moved.begin() + 41);  // card 40 goes to the top
  const std::pair<const char*, std::vector<std::string>> refills[] = {
      {"cards come above it", inserted},
      {"the order reversed", reversed},
      {"cards above it left", fewerAbove},
      {"it moved to the top", moved}};
  for (const auto& [what, order] : refills) {
    SCOPED_TRACE(what);
    StackWorld world;
    world.stack->setOrder(keys(0, 300));
    layOut();
    QScrollBar* bar = world.scroll.verticalScrollBar();
    bar->setValue(40 * 48 + 20);  // card 40 in view, 20 px of it above the top
    layOut();
    const auto place = world.stack->userPlace();
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->key, "card 40");
    EXPECT_EQ(place->offset, -20);
    const int before = topInView(world, "card 40");
    ASSERT_EQ(before, -20);

    world.stack->setOrder(order);
    layOut();
    EXPECT_EQ(topInView(world, "card 40"), before);
  }

  StackWorld top;
  top.stack->setOrder(keys(0, 300));
  layOut();
  EXPECT_FALSE(top.stack->userPlace().has_value()) << "at the top";
  top.stack->setOrder(inserted);
  layOut();
  EXPECT_EQ(top.scroll.verticalScrollBar()->value(), 0);
  EXPECT_EQ(topInView(top, "card 1000"), 0) << "what came first is seen";
}

// A place handed to a stack whose list is not long enough yet (a page built anew in another
// language) is reached once the list is; the user scrolling first gives it up.
TEST(CardStack, APlaceKeptIsReachedOnceTheListIsLongEnough) {
  StackWorld world;
  world.stack->keepPlace({"card 120", 30});
  layOut();
  world.stack->setOrder(keys(0, 300));
  layOut();
  EXPECT_EQ(topInView(world, "card 120"), 30);

  StackWorld scrolled;
  scrolled.stack->keepPlace({"card 120", 30});
  scrolled.scroll.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  scrolled.stack->setOrder(keys(0, 300));
  layOut();
  EXPECT_LT(scrolled.scroll.verticalScrollBar()->value(), 120 * 48 - 600) << "left where the user scrolled";
}

}  // namespace
}  // namespace ostrel::testing
