#pragma once

#include <QLabel>

namespace ostrel {

// A one-line label that shortens its text to the width it gets (in the middle, at the end, ...)
// and then shows the whole text as its tooltip. It asks for no width of its own, so a long path
// never widens its row.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  Qt::TextElideMode mode_;
  QString full_;
};

}  // namespace ostrel
