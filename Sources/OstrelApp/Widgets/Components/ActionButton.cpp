#include "OstrelApp/Widgets/Components/ActionButton.h"

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/Paint.h"

namespace ostrel {

ActionButton::ActionButton(const QString& title, bool prominent, QWidget* parent)
    : QPushButton(title, parent), prominent_(prominent) {
  QString fill = prominent ? Paint::color(Palette::accent).name() : QStringLiteral("rgba(255,255,255,0.10)");
  setFocusPolicy(Qt::TabFocus);
  setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: %1; border: 1px solid rgba(255,255,255,0.18);"
                     " border-radius: 6px; padding: 4px 12px; }"
                     "QPushButton:focus { border: 2px solid %2; padding: 3px 11px; }"
                     "QPushButton:disabled { color: rgba(255,255,255,0.4); }"
                     "QPushButton:pressed { background: rgba(255,255,255,0.2); }")
          // On the accent fill the ring is white, elsewhere the accent.
          .arg(fill, prominent ? QStringLiteral("white") : Paint::color(Palette::accent).name()));
}

}  // namespace ostrel
