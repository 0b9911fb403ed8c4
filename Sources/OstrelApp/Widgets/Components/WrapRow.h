#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLayout;

namespace ostrel {

// A row that gives way in a narrow window: a leading mark (an icon, a spinner), the main part
// beside it (a header's texts, a footer's buttons), and a trailing part (tabs, a search field, a
// button) beside the main part where the width has room for it, else on a line of its own under
// it, so that a narrow window neither cuts it nor squeezes the rest.
// `besideWidth` gives the width the row needs with the trailing part beside the main part;
// `vertical` aligns the leading mark and the trailing part beside it.
class WrapRow : public QWidget {
  Q_OBJECT
 public:
  WrapRow(QWidget* leading, QLayout* main, QWidget* trailing, QMargins margins, int spacing,
          std::function<int()> besideWidth, Qt::Alignment vertical = Qt::AlignTop, QWidget* parent = nullptr);
  // Places the trailing part again: also after what the row shows changed.
  void place();
  bool trailingBelow() const { return below_.value_or(false); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QGridLayout* grid_;
  QWidget* trailing_;
  std::function<int()> besideWidth_;
  Qt::Alignment vertical_;
  std::optional<bool> below_;
};

}  // namespace ostrel
