/*
 * Decides whether a widget shows its focus ring from two things: Qt's focus and whether the last
 * telling input came from the keyboard. An event filter on the application tracks the input; the
 * first call of shown creates it, so the application object must exist by then, and earlier input
 * does not count.
 */
#include "OstrelApp/Widgets/Support/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace ostrel::FocusRing {
namespace {

// Follows whether the keyboard or the mouse was used last, for the whole application.
class Follower : public QObject {
 public:
  bool keyboard = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    bool now = keyboard;
    if (event->type() == QEvent::KeyPress) {
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
          now = true;
          break;
        default:
          // Other keys without Control leave the state alone, so typing after a click brings up no
          // ring.
          if (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier) now = true;
      }
    } else if (event->type() == QEvent::MouseButtonPress) {
      now = false;
    }
    if (now != keyboard) {
      keyboard = now;
      // Repainting the focused widget is enough, since shown is false for the others in either
      // state.
      if (QWidget* focus = QApplication::focusWidget()) focus->update();
    }
    // The filter watches without consuming, so the event still reaches its target.
    return false;
  }
};

Follower& follower() {
  static Follower* instance = [] {
    auto* created = new Follower;
    created->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(created);
    return created;
  }();
  return *instance;
}

}  // namespace

bool shown(const QWidget& widget) {
  return follower().keyboard && widget.hasFocus();
}

}  // namespace ostrel::FocusRing
