#include "OstrelApp/Widgets/Apps/CardStack.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

// A stack of fixed-height cards in a scroll area, as the apps page holds its list.
struct StackWorld {
  StackWorld() {
    scroll.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    stack = new CardStack(
        scroll, 8,
        [](const std::string& key) {
          auto* card = new QLabel(QString::fromStdString(key));
          card->setFixedHeight(40);
          return card;
        },
        [](const std::string&, QWidget&) {});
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
  // Whether the cards shown reach the viewport's bottom.
  bool viewWhole() const {
    auto keys = inView();
    if (keys.empty()) return false;
    QWidget* last = stack->card(keys.back());
    return last->mapTo(scroll.viewport(), QPoint(0, last->height())).y() + 8 >= scroll.viewport()->height();
  }
  QScrollArea scroll;
  CardStack* stack = nullptr;
};

std::vector<std::string> keys(int from, int to) {
  std::vector<std::string> result;
  for (int i = from; i < to; ++i) result.push_back("card " + std::to_string(i));
  return result;
}

// An order made at once shows every card in view at once; one made in turns makes a few per turn
// of the event loop, in view first, until the view is whole; the order itself is taken at once.
TEST(CardStack, MakesTheCardsInViewAtOnceOrAFewPerTurn) {
  StackWorld world;
  world.stack->setOrder(keys(0, 200));
  EXPECT_TRUE(world.viewWhole()) << "at once";
  const int first = world.stack->builds();

  world.stack->setOrder(keys(200, 400), CardStack::Making::inTurns);
  EXPECT_EQ(world.stack->order(), keys(200, 400));
  const int turn = world.stack->builds() - first;
  EXPECT_GT(turn, 0);
  EXPECT_LE(turn, 6) << "a few in the first turn";
  EXPECT_FALSE(world.viewWhole());
  EXPECT_EQ(world.inView(), keys(200, 200 + turn)) << "the top of the view first";
  for (int i = 0; i < 50 && !world.viewWhole(); ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(world.viewWhole()) << "the next turns make the rest";

  const int before = world.stack->builds();
  world.stack->setOrder(keys(400, 600), CardStack::Making::inTurns);
  world.stack->setOrder(keys(400, 600));
  EXPECT_TRUE(world.viewWhole()) << "an order asked at once is whole at once, turns pending or not";
  EXPECT_GT(world.stack->builds() - before, 6);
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
