#pragma once

namespace ostrel {

// Open popup windows (the status item's popover, a menu) among the application's windows in the
// accessibility tree. Qt leaves popups out of the application's children, so a screen reader that
// walks the tree from the application finds an open popover nowhere, nor anything inside it.
namespace AccessiblePopups {

// Installs the application's accessible interface that lists them; once per process, before
// anything has asked for that interface (Qt keeps the first one it made).
void install();

}  // namespace AccessiblePopups
}  // namespace ostrel
