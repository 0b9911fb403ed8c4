#include "OstrelApp/Widgets/Apps/CardStack.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace ostrel {

namespace {

// How far beyond the visible part cards are made and kept shown, in visible heights; and the
// visible height assumed before the scroll area has one. Cards out of view, and in view when they
// are made in turns, are made within the turn's budget (the rest follow in the next turns, so
// that no turn makes dozens: a card costs a few milliseconds to make, fill and show, many more on
// a busy machine).
constexpr int stackReach = 1;
constexpr int stackLeastView = 700;

// Watches the scroll area's viewport: a new height shows other cards.
class ViewportWatch : public QObject {
 public:
  ViewportWatch(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

CardStack::CardStack(QScrollArea& scroll, int spacing, std::function<QWidget*(const std::string& key)> make,
                     std::function<void(const std::string& key, QWidget& card)> update, QWidget* parent)
    : QWidget(parent), scroll_(scroll), spacing_(spacing), make_(std::move(make)), update_(std::move(update)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QScrollBar* bar = scroll_.verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { place(); });
  // A place kept waits for the list to grow long enough; the user scrolling gives it up.
  connect(bar, &QScrollBar::rangeChanged, this, [this] { scrollToPlace(); });
  connect(bar, &QScrollBar::actionTriggered, this, [this] { kept_.reset(); });
  scroll_.viewport()->installEventFilter(new ViewportWatch(this, [this] { place(); }));
}

QWidget* CardStack::card(const std::string& key) const {
  auto found = cards_.find(key);
  return found == cards_.end() ? nullptr : found->second;
}

std::string CardStack::keyOf(const QWidget& card) const {
  for (const auto& [key, made] : cards_)
    if (made == &card) return key;
  return {};
}

std::vector<QWidget*> CardStack::madeInOrder() const {
  std::vector<QWidget*> result;
  for (const auto& key : keys_)
    if (QWidget* made = card(key)) result.push_back(made);
  return result;
}

void CardStack::setOrder(std::vector<std::string> keys, Making making) {
  inTurns_ = making == Making::inTurns;
  if (keys == keys_) {
    place();  // the cards in view may have changed their heights
    return;
  }
  // The made cards whose keys stay: found from the order's side, so that a long order of few made
  // cards is not copied into a set of its own.
  std::unordered_set<const QWidget*> listed;
  if (!cards_.empty())
    for (const auto& key : keys)
      if (auto made = cards_.find(key); made != cards_.end()) listed.insert(made->second);
  keys_ = std::move(keys);
  spare_.clear();
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (listed.count(it->second) != 0) {
      ++it;
      continue;
    }
    if (keeps && keeps(it->first)) {
      if (std::erase(shown_, it->second) != 0) it->second->hide();
      spare_.push_back(it->first);
      ++it;
      continue;
    }
    if (dropped) dropped(it->first);
    std::erase(shown_, it->second);
    delete it->second;
    heights_.erase(it->first);
    it = cards_.erase(it);
  }
  place();
}

int CardStack::heightOf(std::size_t index) const {
  auto known = heights_.find(keys_[index]);
  return known == heights_.end() ? typical_ : known->second;
}

QWidget* CardStack::reused(const std::string& key) {
  if (!reuse || spare_.empty()) return nullptr;
  const std::string from = std::move(spare_.back());
  spare_.pop_back();
  auto found = cards_.find(from);
  QWidget* card = found->second;
  cards_.erase(found);
  heights_.erase(from);
  reuse(key, *card);
  return card;
}

void CardStack::place() {
  if (placing_) return;
  // The card the user looks at, where it stands now: the cards above it may take other heights,
  // or another order come, and the view follows it so that it stays where it was.
  const auto anchor = kept_ ? std::nullopt : userPlace();
  placing_ = true;
  // The visible part in the stack's coordinates, widened by the reach on both sides.
  QWidget* viewport = scroll_.viewport();
  int top = isVisible() && viewport->isAncestorOf(this) ? -mapTo(viewport, QPoint(0, 0)).y() : 0;
  int view = std::max(viewport->height(), stackLeastView);
  int from = top - stackReach * view;
  int to = top + (stackReach + 1) * view;

  std::vector<QWidget*> nowShown;
  const auto now = [this] {
    return clock ? clock() : std::chrono::steady_clock::now().time_since_epoch();
  };
  // One turn of the event loop may place the stack several times (a new order, then the layout
  // it asked for): they share the turn's budget, which ends when the loop comes back here.
  if (!turnOpen_) {
    turnOpen_ = true;
    turnStart_ = now();
    madeThisTurn_ = 0;
    QMetaObject::invokeMethod(this, [this] { turnOpen_ = false; }, Qt::QueuedConnection);
  }
  bool more = false;
  bool inViewLeft = false;
  int updatedAway = 0;  // cards out of view brought up to date
  int y = 0;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    int height = heightOf(i);
    if (y + height >= from && y <= to) {
      const std::string& key = keys_[i];
      auto found = cards_.find(key);
      QWidget* made = found == cards_.end() ? nullptr : found->second;
      const bool visible = y + height >= top && y <= top + view;
      std::optional<std::chrono::nanoseconds> making;
      if (made != nullptr && !visible && (madeThisTurn_ > 0 || updatedAway > 0) && now() - turnStart_ > turnBudget) {
        // A card out of view waits for a turn with time left to be brought up to date (each turn
        // brings one at least): where it stands it shows as it was, at the height it had.
        more = true;
        const QRect place(0, y, width(), height);
        if (made->geometry() != place) made->setGeometry(place);
        if (made->isHidden()) made->show();
        nowShown.push_back(made);
        y += height + spacing_;
        continue;
      }
      if (made == nullptr) {
        // An order asked at once makes its view whole now. Otherwise a card is made while the
        // turn has time for one more like the last; made in turns, the cards in view come first:
        // none is made out of view until they all are.
        const bool atOnce = visible && !inTurns_;
        const bool allowed = visible || !inTurns_;
        const bool room = madeThisTurn_ == 0 || now() - turnStart_ + cardCost_ <= turnBudget;
        if (!atOnce && !(allowed && room)) {
          more = true;
          inViewLeft = inViewLeft || visible;
          y += height + spacing_;
          continue;
        }
        making = now();
        ++madeThisTurn_;
        made = reused(key);
        if (made == nullptr) {
          made = make_(key);
          made->setParent(this);
          ++builds_;
        }
        cards_[key] = made;
      }
      if (!visible) ++updatedAway;
      update_(key, *made);
      height = made->hasHeightForWidth() ? made->heightForWidth(width()) : made->sizeHint().height();
      if (making) cardCost_ = now() - *making;
      if (heights_.empty()) typical_ = height;
      heights_[key] = height;
      QRect place(0, y, width(), height);
      if (made->geometry() != place) made->setGeometry(place);
      if (made->isHidden()) made->show();
      nowShown.push_back(made);
    }
    y += height + spacing_;
  }
  int total = keys_.empty() ? 0 : y - spacing_;
  for (QWidget* card : shown_)
    if (std::find(nowShown.begin(), nowShown.end(), card) == nowShown.end()) card->hide();
  shown_ = std::move(nowShown);
  if (!inViewLeft) inTurns_ = false;  // the view is whole: the cards near it follow as usual
  if (total != total_) {
    total_ = total;
    updateGeometry();
  }
  placing_ = false;
  if (kept_) {
    scrollToPlace();
  } else if (anchor && std::find(keys_.begin(), keys_.end(), anchor->key) != keys_.end()) {
    const QWidget* moved = card(anchor->key);
    const bool stayed = moved != nullptr && moved->isVisible() &&
                        moved->y() + mapTo(viewport, QPoint(0, 0)).y() == anchor->offset;
    if (!stayed) keepPlace(*anchor);
  }
  if (more && !morePending_) {
    morePending_ = true;
    QTimer::singleShot(0, this, [this] {
      morePending_ = false;
      place();
    });
  }
}

std::optional<CardStack::Place> CardStack::userPlace() const {
  if (kept_) return kept_;  // a place not reached yet is still where the user is
  const QScrollBar* bar = scroll_.verticalScrollBar();
  QWidget* viewport = scroll_.viewport();
  if (bar->value() <= bar->minimum() || !isVisible() || !viewport->isAncestorOf(this)) return std::nullopt;
  const int top = -mapTo(viewport, QPoint(0, 0)).y();  // the viewport's top in the stack
  for (QWidget* card : shown_)  // in display order
    if (card->geometry().bottom() >= top && card->y() < top + viewport->height())
      return Place{keyOf(*card), card->y() - top};
  return std::nullopt;
}

void CardStack::keepPlace(Place place) {
  kept_ = std::move(place);
  scrollToPlace();
}

int CardStack::topOf(std::size_t index) const {
  int y = 0;
  for (std::size_t i = 0; i < index; ++i) y += heightOf(i) + spacing_;
  return y;
}

void CardStack::scrollToPlace() {
  if (!kept_ || scrolling_) return;
  const auto at = std::find(keys_.begin(), keys_.end(), kept_->key);
  if (at == keys_.end()) {
    // An order without the card gives its place up; an empty one is a list not filled yet.
    if (!keys_.empty()) kept_.reset();
    return;
  }
  // A page not shown yet is not laid out: what stands above the stack may still take another
  // height. Its showing places the stack, and the place is sought then.
  QWidget* content = scroll_.widget();
  if (content == nullptr || !content->isAncestorOf(this) || !isVisible()) return;
  QScrollBar* bar = scroll_.verticalScrollBar();
  scrolling_ = true;
  // Scrolling there makes and measures the cards around the place, which may move it: a few
  // rounds bring it to rest.
  bool reached = false;
  for (int round = 0; round < 4; ++round) {
    const int wanted = mapTo(content, QPoint(0, topOf(static_cast<std::size_t>(at - keys_.begin())))).y() -
                       kept_->offset;
    const int value = std::clamp(wanted, bar->minimum(), bar->maximum());
    if (value != bar->value()) {
      bar->setValue(value);  // places the cards there
      continue;
    }
    // Short of the place, the list is not that long yet: the range growing brings it there.
    reached = wanted <= bar->maximum();
    break;
  }
  if (reached) kept_.reset();
  scrolling_ = false;
}

QSize CardStack::sizeHint() const {
  return {0, total_};
}

QSize CardStack::minimumSizeHint() const {
  return {0, total_};
}

bool CardStack::event(QEvent* event) {
  // A card's own size changed (it expanded, its texts changed): measure and place again.
  if (event->type() == QEvent::LayoutRequest) place();
  if (event->type() == QEvent::Show) place();
  return QWidget::event(event);
}

void CardStack::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

}  // namespace ostrel
