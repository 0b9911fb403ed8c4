#include "OstrelApp/Widgets/Support/FontWarmUp.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <utility>

namespace ostrel {
namespace {

std::thread::id warm(const QStringList& texts) {
  // Lists every font of the system into the database, once for the process.
  QFontDatabase::families();
  // The font engines made here stay with this thread; the matches, the families' styles and the
  // fallback fonts they looked for stay with the database, for every thread. The sizes (in pixels)
  // are those of the windows' captions, rows and titles.
  const QFont base = QGuiApplication::font();
  for (int pixels : {11, 13, 22}) {
    for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
      QFont font = base;
      font.setPixelSize(pixels);
      font.setWeight(weight);
      const QFontMetricsF metrics(font);
      for (const QString& text : texts) metrics.horizontalAdvance(text);
    }
  }
  return std::this_thread::get_id();
}

}  // namespace

FontWarmUp::FontWarmUp(QStringList texts)
    : work_(std::async(std::launch::async, warm, std::move(texts)).share()) {}

FontWarmUp::~FontWarmUp() {
  work_.wait();
}

std::thread::id FontWarmUp::ranOn() const {
  return work_.get();
}

}  // namespace ostrel
