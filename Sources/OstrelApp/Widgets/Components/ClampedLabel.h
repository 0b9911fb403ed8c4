#pragma once

#include "OstrelApp/Widgets/Components/ViewParts.h"

#include <QStringList>

namespace ostrel {

// A label of wrapping text that takes at most a few lines: a longer text ends its last line with
// an ellipsis, and the whole text is then its tooltip. text() stays the whole text. A click on it
// is reported as on a TapLabel.
class ClampedLabel : public TapLabel {
  Q_OBJECT
 public:
  explicit ClampedLabel(int lines, QWidget* parent = nullptr);

  // Hides QLabel's, which cannot tell this label of a new text.
  void setText(const QString& text);
  // The lines drawn at a width of the text's room.
  QStringList shownLines(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Shown {
    QStringList lines;
    bool cut = false;  // the last line ends in an ellipsis where the text goes on
  };
  Shown shownAt(int width) const;
  // The width the text has in a label this wide.
  int textWidth(int width) const;
  void tellWhole();

  int lines_;
};

}  // namespace ostrel
