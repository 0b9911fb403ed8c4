#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QScrollArea;

namespace ostrel {

// The column of cards of a long list inside a scroll area, built for a thousand entries: only the
// cards in and near the visible part are made and shown (those in view at once, or in turns of the
// event loop when asked; those near it in turns); the others stand as their last known height (or
// the height of a card made so far when never made). A turn that makes cards in turns makes them
// for at most `turnBudget` of the window's thread, and at least one. A change of order or of one
// card's height moves the cards in view and recomputes offsets, never lays out every card.
// Cards are identified by keys; the stack owns the cards it was handed and deletes those whose
// keys leave.
class CardStack : public QWidget {
  Q_OBJECT
 public:
  // `make` builds the card of a key (the stack shows it); `update` brings a card up to date before
  // it is placed in view, and near view while the turn has time left for it (those near view wait
  // for the next turn otherwise; cards farther away are left as they are until they come back);
  // `scroll` holds the stack.
  CardStack(QScrollArea& scroll, int spacing, std::function<QWidget*(const std::string& key)> make,
            std::function<void(const std::string& key, QWidget& card)> update, QWidget* parent = nullptr);

  // How the cards of a new order that were never made are made in view: all at once (what the
  // user asked for, a search, is drawn whole in its first drawing), or in turns of the event loop
  // (a list that arrives or changes many times a second as results stream in, where making a
  // dozen cards in one turn would stall the window; the space of a card not made yet stays empty
  // until the next turn).
  enum class Making { atOnce, inTurns };
  // The keys in display order. Cards of keys no longer present are deleted (`dropped` is called
  // with each key first) unless `keeps` them; the others are kept, moved and shown as they come in
  // view. The cards in and near view are brought up to date and measured again, so a card whose
  // state changed takes its new height at once.
  void setOrder(std::vector<std::string> keys, Making making = Making::atOnce);
  const std::vector<std::string>& order() const { return keys_; }
  // The card of a key, when it has been made.
  QWidget* card(const std::string& key) const;
  // The key whose card this is now (a reused card changes keys); empty for a card not the stack's.
  std::string keyOf(const QWidget& card) const;
  // Every card made so far, by key.
  const std::map<std::string, QWidget*>& made() const { return cards_; }
  // The cards made so far, in display order.
  std::vector<QWidget*> madeInOrder() const;
  // Called with the key of each card about to be deleted.
  std::function<void(const std::string& key)> dropped;
  // Whether the card of a key that leaves the order is kept, hidden, for when the key comes back
  // (an app a search hides); when unset, or false, the card is deleted.
  std::function<bool(const std::string& key)> keeps;
  // When set, a key that needs a card takes one of those kept hidden for keys out of the order
  // rather than having one made: `reuse` is called with the new key and the card (to give it the
  // new key's name), then `update` brings it up to date as for any card. Making a card and laying
  // it out for the first time costs several times more than updating one, and a search that
  // brings a dozen cards into view pays it for each. Without it, kept cards wait for their keys.
  std::function<void(const std::string& key, QWidget& card)> reuse;
  // How many times cards were built, for tests.
  int builds() const { return builds_; }
  // How long one turn of the event loop may go on making cards in turns: a card is made while the
  // time since the turn first placed the stack and what the last card cost fit in it (the first
  // card of a turn is always made).
  static constexpr std::chrono::milliseconds turnBudget{20};
  // The clock a turn's time is read from: a steady clock unless set (tests set their own, so that
  // what a turn makes does not depend on the machine's speed).
  std::function<std::chrono::nanoseconds()> clock;

  // Where the user is in the list: the first card in view and how far its top stands below the
  // viewport's top (above it when negative). Nothing at the list's very top, where the user stays
  // at the top whatever comes there, or while no card is in view.
  struct Place {
    std::string key;
    int offset = 0;
    bool operator==(const Place&) const = default;
  };
  std::optional<Place> userPlace() const;
  // Scrolls so that the card of `place.key` stands at `place.offset` from the viewport's top, as
  // soon as the list holds the key, is shown and is long enough for it (now, when it is shown, or
  // when the scroll area's range grows); the user scrolling meanwhile, or a new order without the
  // key (but not an empty one, a list not filled yet), gives it up. A new order keeps the place of
  // the one before it this way: the card the user looked at stays where it was, however the cards
  // above it changed.
  void keepPlace(Place place);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the cards in view (making those not made yet), hides the others that were shown, and
  // updates the stack's height.
  void place();
  int heightOf(std::size_t index) const;
  // A kept card of a key out of the order, handed over to `key`; nothing when there is none.
  QWidget* reused(const std::string& key);
  // Scrolls to the place kept, when there is one and the scroll area's range reaches it.
  void scrollToPlace();
  // The top of the card at `index` in the stack, as the last placing left the cards.
  int topOf(std::size_t index) const;

  QScrollArea& scroll_;
  int spacing_;
  std::function<QWidget*(const std::string&)> make_;
  std::function<void(const std::string&, QWidget&)> update_;
  std::vector<std::string> keys_;
  std::map<std::string, QWidget*> cards_;
  std::unordered_map<std::string, int> heights_;  // last known heights of made cards
  std::vector<QWidget*> shown_;
  std::vector<std::string> spare_;  // keys out of the order whose cards are kept hidden
  int typical_ = 56;                    // height of a collapsed card, once one is made
  int total_ = 0;
  bool placing_ = false;
  bool morePending_ = false;  // cards near view remain to be made in the next turn
  bool inTurns_ = false;      // the last order's cards in view are made a few per turn
  int builds_ = 0;
  std::chrono::nanoseconds cardCost_{0};  // what the last card made cost, made, filled and measured
  bool turnOpen_ = false;                 // this turn of the event loop has placed the stack
  std::chrono::nanoseconds turnStart_{0};
  int madeThisTurn_ = 0;
  std::optional<Place> kept_;  // the place to scroll to once the range allows it
  bool scrolling_ = false;     // this stack scrolls to the place kept
};

}  // namespace ostrel
