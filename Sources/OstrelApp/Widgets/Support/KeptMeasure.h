#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace ostrel {

// A measure of a text in a font (a width, a size), kept until either changes: layouts ask for a
// widget's sizes many times per pass, and each measure shapes the text anew.
template <typename Value>
class KeptMeasure {
 public:
  // The kept value while `text` and `font` are those it was measured with, else `measure()`.
  template <typename Measure>
  Value of(const QString& text, const QFont& font, Measure&& measure) {
    if (!value_ || text_ != text || font_ != font) {
      text_ = text;
      font_ = font;
      value_ = measure();
    }
    return *value_;
  }
  // Measures again at the next ask (something else the measure depends on changed).
  void forget() { value_.reset(); }

 private:
  QString text_;
  QFont font_;
  std::optional<Value> value_;
};

}  // namespace ostrel
