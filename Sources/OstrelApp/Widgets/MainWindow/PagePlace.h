#pragma once

#include "OstrelApp/Widgets/Apps/CardStack.h"

#include <QString>

#include <utility>
#include <vector>

class QWidget;

namespace ostrel {

// What the user set on a page that a rebuild of the same page (in another language) keeps: the
// text typed in its fields and where its lists stand. Parts are matched by object name between
// the old page and the new; a name that several parts of a page share is left out.
struct PagePlace {
  std::vector<std::pair<QString, QString>> typed;           // field → its text
  std::vector<std::pair<QString, CardStack::Place>> cards;  // stack of cards → the card at the top
  std::vector<std::pair<QString, int>> scrolled;            // scroll area of no stack → its scroll
  int pageScrolled = 0;  // the scroll of a page that scrolls as a whole

  // What `page` shows now.
  static PagePlace of(const QWidget& page);
  // Types the texts into the same fields of `page` (which filter its lists as typing does), then
  // scrolls its lists to the same places, each as soon as its list is long enough for it.
  void restore(QWidget& page) const;
};

}  // namespace ostrel
