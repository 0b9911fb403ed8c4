#pragma once

#include <QEvent>
#include <QResizeEvent>
#include <QSize>
#include <QSizePolicy>
#include <QWidget>

namespace ostrel {

// Holds one widget at the block's width, as tall as that widget asks, placed by hand rather than
// by a layout: a new text in it (a program's name, its count of processes, a gauge's detail) is
// laid out and repainted inside the block alone. The block tells the layout around it its size
// when it is made, and again only when the height the widget asks changes (a line shown or
// hidden): placed straight in a layout, each new text would have the card, its panel, the page and
// the scroll area laid out anew at every reading, and the widths it asks would move whatever lies
// beside it whenever some other change has the page laid out.
class HeldBlock : public QWidget {
 public:
  explicit HeldBlock(QWidget* content, QWidget* parent = nullptr) : QWidget(parent), content_(content) {
    content->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    measure();
  }

  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return minimum_; }

 protected:
  bool event(QEvent* event) override {
    // The content asks for room again (its text or what it shows changed; a content with a layout
    // has placed its parts within its place already): passed on only for another height.
    if (event->type() == QEvent::LayoutRequest) {
      if (wantedHeight() != hint_.height()) {
        measure();
        updateGeometry();
      }
      return true;
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override { content_->setGeometry(rect()); }

 private:
  // The height the content asks, within the least and most it may have; none while it is hidden.
  int wantedHeight() const {
    if (content_->isHidden()) return 0;
    return content_->sizeHint()
        .expandedTo(content_->minimumSize())
        .boundedTo(content_->maximumSize())
        .height();
  }
  void measure() {
    const int height = wantedHeight();
    hint_ = {content_->sizeHint().width(), height};
    minimum_ = {content_->minimumSizeHint().width(), height};
  }

  QWidget* content_;
  QSize hint_;  // the sizes the layout around was last told
  QSize minimum_;
};

}  // namespace ostrel
