#pragma once

#include <QLayout>

#include <array>

namespace ostrel {

// A line of three parts for a card that may be narrow: the first (a name, a card's texts), an
// optional second after it (a version), and the last (tags, a card's sizes and buttons), which is
// always shown whole. While the line holds the first part's least width, the second's least width
// and the last whole, all three stand on it; the second gives way first, then the first, down to
// their least widths (an ElidedLabel's setLeastShown). Otherwise the last part takes a line of its
// own under the others, which then have the whole width.
//
// Unlike a row that decides when it is resized, it answers heightForWidth() for any width with the
// arrangement it would take there, so that a list measuring its cards gets their true heights.
class GiveWayLayout : public QLayout {
 public:
  struct Options {
    bool fill = false;  // the first part takes the room the others leave, so the last ends the line
    Qt::Alignment below = Qt::AlignLeft;  // where the last part stands on a line of its own
    int spacing = 6;                      // between the parts on a line
    int lineSpacing = 3;                  // between the two lines
  };

  // `second` may be null; the parts may be widgets or layouts.
  GiveWayLayout(QObject* first, QObject* second, QObject* last, Options options);
  ~GiveWayLayout() override;

  // Whether the last part stands under the others at this width.
  bool lastBelow(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QLayoutItem* wrap(QObject* part);
  // Places the parts in `rect` when `place`; the height they take at its width.
  int arrange(const QRect& rect, bool place) const;

  Options options_;
  std::array<QLayoutItem*, 3> parts_{};
};

}  // namespace ostrel
