#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;

namespace ostrel {

// A card's summary row: a tap anywhere on it outside its buttons (which take their own clicks)
// emits `tapped`.
class TapRow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 signals:
  void tapped();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The expand button of a card: "chevron.right", turned a quarter down while expanded; it names
// what it expands and says whether it is.
class ChevronButton : public QToolButton {
  Q_OBJECT
 public:
  explicit ChevronButton(QWidget* parent = nullptr);
  void setExpanded(bool expanded, const std::string& subject);
  bool expanded() const { return expanded_; }

 private:
  bool expanded_ = false;
  bool drawn_ = false;
};

namespace AppsParts {

// The page's blue accent (sRGB 0.25, 0.55, 1.0).
inline constexpr Rgba accent{0.25, 0.55, 1.0};

// A small semibold text in its colour on a capsule of the same colour at 18 %.
QLabel* tag(const std::string& text, Rgba color);
// One line of a card's file list: the path, home-relative, in a small monospaced font (shortened
// in the middle), and its size.
QWidget* pathRow(const std::string& path, std::int64_t bytes, const std::string& home);
// A dimmed small note that wraps.
QLabel* note(const std::string& text, Rgba color = Palette::whiteAt(0.45));

// The app's icon, `size` points square at the ratio given: a bundle's as AppWorkspace draws it; a
// Linux application's from the file appIconFile() finds (in the icon theme in force), else the
// generic application symbol.
QPixmap appIcon(const InstalledApp& app, const std::string& home, int size, qreal devicePixelRatio);

}  // namespace AppsParts
}  // namespace ostrel
