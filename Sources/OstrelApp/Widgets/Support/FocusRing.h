#pragma once

class QWidget;

namespace ostrel {

// Where the keyboard is: the widgets the views paint themselves show the focus ring while they
// have the focus and the user works with the keyboard (after Tab, an arrow key or a shortcut), not
// after a click and not on the widget a window hands the focus to as it opens.
namespace FocusRing {

bool shown(const QWidget& widget);

}  // namespace FocusRing
}  // namespace ostrel
