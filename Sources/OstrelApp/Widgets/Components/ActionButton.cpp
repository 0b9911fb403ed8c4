/*
 * Styles the shared button through one style sheet template, which both constructors fill with a
 * background and a focus ring colour.
 */
#include "OstrelApp/Widgets/Components/ActionButton.h"

#include "OstrelApp/Widgets/Support/Paint.h"

namespace ostrel {
namespace {

// The focus rule trades padding for border so that the button keeps its size: 1 + 12 pixels at
// each side become 2 + 11, and 1 + 4 above and below become 2 + 3.
QString actionStyle(const QString& fill, const QString& ring) {
  return QStringLiteral("QPushButton { color: white; background: %1; border: 1px solid rgba(255,255,255,0.18);"
                        " border-radius: 6px; padding: 4px 12px; }"
                        "QPushButton:focus { border: 2px solid %2; padding: 3px 11px; }"
                        "QPushButton:disabled { color: rgba(255,255,255,0.4); }"
                        "QPushButton:pressed { background: rgba(255,255,255,0.2); }")
      .arg(fill, ring);
}

}  // namespace

ActionButton::ActionButton(const QString& title, bool prominent, QWidget* parent)
    : QPushButton(title, parent), prominent_(prominent) {
  setFocusPolicy(Qt::TabFocus);
  // On the accent fill the ring is white, elsewhere the accent.
  setStyleSheet(prominent ? actionStyle(Paint::color(Palette::accent).name(), QStringLiteral("white"))
                          : actionStyle(QStringLiteral("rgba(255,255,255,0.10)"), Paint::color(Palette::accent).name()));
}

ActionButton::ActionButton(const QString& title, Rgba fill, QWidget* parent)
    : QPushButton(title, parent), prominent_(true) {
  setFocusPolicy(Qt::TabFocus);
  // The added rule comes after the template's disabled rule and sets only the background, so the
  // dimmed text colour still applies. name() yields #rrggbb, which drops any alpha in the fill.
  setStyleSheet(actionStyle(Paint::color(fill).name(), QStringLiteral("white")) +
                QStringLiteral("QPushButton:disabled { background: rgba(255,255,255,0.12); }"));
}

}  // namespace ostrel
