#pragma once

class QWidget;

namespace ostrel {

// Brings a widget's layout up to date at once, rather than over the next turns of the event loop,
// where a frame drawn between two of them shows a layout that is not the last: a part added to a
// visible parent is still hidden (Qt shows it at the next turn), and a layout asks its parts for
// their sizes before their own layouts have taken their new contents (Qt lays out the outermost
// first, each level at a later turn).
namespace LayoutNow {

// Shows what Qt would show at the next turn (a part a layout took, not hidden on purpose, whose
// parent is shown), then lays out every part below `root`, and `root` itself, innermost first. A
// scroll area takes its content's new size too.
void settle(QWidget& root);

}  // namespace LayoutNow
}  // namespace ostrel
