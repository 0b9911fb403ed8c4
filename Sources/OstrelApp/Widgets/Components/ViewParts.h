#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include <initializer_list>
#include <optional>
#include <string>

class QHBoxLayout;
class QLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace ostrel::ViewParts {

// A label in the views' type scale: `size` pixels, the weight, the colour; wrapping when asked.
QLabel* label(const std::string& text, int size, Rgba color, QFont::Weight weight = QFont::Normal,
              bool wrap = false);
void setLabelStyle(QLabel& label, int size, Rgba color, QFont::Weight weight = QFont::Normal,
                   bool monospacedDigits = false);
// Changes a label's colour (nothing when it already has it).
void setLabelColor(QLabel& label, Rgba color);
// The look of setLabelStyle() from a font and a palette alone, for the labels of a long list's
// cards, made by the hundred: a style sheet of the label's own costs a parse and a polish for
// every label. Right only where no style sheet around the label sets a colour.
void setListLabelStyle(QLabel& label, int size, Rgba color, QFont::Weight weight = QFont::Normal);
// Shows a figure that changes with each reading ("1,200 rpm", "3.2 GB") in a label of fixed size:
// `width` when given (a column), else the text's own width with each digit as wide as the widest,
// and the height of its line. A new figure of as many digits repaints the label alone, where a
// label free to grow has the window laid out again at each change; the label takes a new size
// only when the figure gains or loses a character.
void setFigure(QLabel& label, const QString& text, std::optional<int> width = std::nullopt);
// A symbol drawn `size` pixels square in one colour.
QLabel* symbol(const std::string& name, int size, Rgba color);
// A name and what follows it on its line (a count, a badge): the name takes its whole width while
// the line has room for it and gives way (an ElidedLabel shortens it) only when it has not; what
// follows comes right after it and the spare room stays at the line's end. A name that shared the
// spare room by a stretch factor would be shortened while there is room, since a layout promises a
// stretched item no more than its minimum.
QHBoxLayout* nameLine(QLabel* name, std::initializer_list<QWidget*> after, int spacing);
// Deletes every item of a layout and the widgets in it.
void clear(QLayout* layout);
// Shows or hides a part of a view. A part that has no parent yet is only ever hidden here: shown
// then, it would become a window of its own, which the platform is then asked to move into the
// view that takes it. Not hidden, it shows with that view.
void setShown(QWidget& part, bool shown);
// A one-pixel line of white at the given opacity.
QWidget* divider(double opacity = 0.1);
// A borderless button showing only a symbol, with its help text as tooltip and accessibility
// label; it shows the focus ring when the keyboard reaches it.
QToolButton* iconButton(const std::string& symbol, int size, Rgba color, const std::string& help);
// Lets the keyboard scroll the area up and down (it never scrolls sideways): it is a Tab stop
// while it has something to scroll (and none otherwise), and is ringed in the accent while it has
// the focus.
void keyboardScrolling(QScrollArea& area);
// An indeterminate progress bar standing for the platform's small spinner.
QWidget* spinner(int width, int height = 6);
// A text field in the rounded-border style, its placeholder also its accessible name.
QLineEdit* searchField(const std::string& placeholder);
// Escape in a search field clears what is typed first; with nothing typed it leaves the field.
void clearOnEscape(QLineEdit& field);

}  // namespace ostrel::ViewParts

namespace ostrel {

// The bar gauge: a 6-pixel capsule track in the faintest fill with the share in its colour.
class Bar : public QWidget {
  Q_OBJECT
 public:
  Bar(double value, Rgba color, QWidget* parent = nullptr);
  void set(double value, Rgba color);
  double fraction() const;
  Rgba color() const { return color_; }
  QSize sizeHint() const override { return {60, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_;
  Rgba color_;
};

// A small capsule button: caption-size title, accent-filled and white while highlighted,
// faint otherwise.
class CapsuleButton : public QAbstractButton {
  Q_OBJECT
 public:
  CapsuleButton(const QString& title, bool highlighted, QWidget* parent = nullptr);
  bool highlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool highlighted_;
};

}  // namespace ostrel

namespace ostrel {

// A pop-up picker in the window's dark look, its open list included (which the platform would draw
// in the desktop's light look), with a focus ring when the keyboard reaches it.
class Picker : public QComboBox {
  Q_OBJECT
 public:
  explicit Picker(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A rounded rectangle filled with one colour behind what it holds (the fans page's banner).
class FilledPanel : public QWidget {
  Q_OBJECT
 public:
  FilledPanel(qreal radius, Rgba fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
  Rgba fill_;
};

// A label that reports a click anywhere on it.
class TapLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void tapped();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Asks the application to end, with no sender.
void quitApplication();

}  // namespace ostrel
