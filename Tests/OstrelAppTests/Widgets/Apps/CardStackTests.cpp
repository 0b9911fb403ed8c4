#include "OstrelApp/Widgets/Apps/CardStack.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace ostrel::testing
