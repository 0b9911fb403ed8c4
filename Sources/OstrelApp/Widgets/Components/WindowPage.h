#pragma once

#include <QScrollArea>

class QLabel;

namespace ostrel {

// The frame of a plain main-window page: a scrolling column at most 760 wide, centred, with a
// 26-point bold title, an optional subtitle (none when empty) and the page's content under them.
class WindowPage : public QScrollArea {
  Q_OBJECT
 public:
  WindowPage(const QString& title, const QString& subtitle, QWidget* content = nullptr,
             QWidget* parent = nullptr);
  QString title() const;
  // Nothing when the page has no subtitle line.
  QLabel* subtitleLabel() const { return subtitle_; }
  // The look every page's scrolling takes: no frame, no fill of its own (the window's backdrop
  // shows through) and a slim translucent bar without arrow buttons. Call setWidget() first.
  static void styleScrolling(QScrollArea& area);

 private:
  QLabel* title_;
  QLabel* subtitle_ = nullptr;
};

}  // namespace ostrel
