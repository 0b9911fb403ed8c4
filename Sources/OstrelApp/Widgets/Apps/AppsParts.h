#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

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
  std::optional<std::string> subject_;  // what it is named after, once named
};

// A tag of an app card: a small semibold text in its colour on a capsule of the same colour at
// 18 %, painted (no style sheet: a card may carry three of them, and a list holds hundreds).
class TagLabel : public QLabel {
  Q_OBJECT
 public:
  TagLabel(const QString& text, Rgba color, QWidget* parent = nullptr);
  Rgba color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Rgba color_;
};

namespace AppsParts {

// The page's blue accent (sRGB 0.25, 0.55, 1.0).
inline constexpr Rgba accent{0.25, 0.55, 1.0};

// A label of a card in the views' type scale (ViewParts::label's look, without a style sheet of its
// own: cards are made by the hundred).
QLabel* label(const std::string& text, int size, Rgba color, QFont::Weight weight = QFont::Normal,
              bool wrap = false);
// One line of a card's file list: the path, home-relative, in a small monospaced font (shortened
// in the middle), and its size.
QWidget* pathRow(const std::string& path, std::int64_t bytes, const std::string& home);
// A dimmed small note that wraps.
QLabel* note(const std::string& text, Rgba color = Palette::whiteAt(0.45));

}  // namespace AppsParts
}  // namespace ostrel
