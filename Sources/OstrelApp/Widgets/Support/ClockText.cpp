/*
 * Writes moments as local hours and minutes. The locale is worked out again at each call, so a
 * change of language shows in the next text made.
 */
#include "OstrelApp/Widgets/Support/ClockText.h"

#include "OstrelL10n/L10n.h"

#include <QDateTime>

#include <cmath>

namespace ostrel::ClockText {

QLocale locale() {
  if (L10n::current() == Language::simplifiedChinese) return QLocale(QLocale::Chinese, QLocale::China);
  const QLocale system = QLocale::system();
  return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString hoursAndMinutes(double seconds) {
  const QLocale chosen = locale();
  QString pattern = chosen.timeFormat(QLocale::ShortFormat);
  // Cuts the seconds with their separator, so "h:mm:ss AP" becomes "h:mm AP".
  pattern.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
  const QDateTime moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)));
  return chosen.toString(moment.time(), pattern);
}

std::vector<std::pair<double, QString>> marks(const std::vector<double>& ticks) {
  std::vector<std::pair<double, QString>> labelled;
  for (double tick : ticks) {
    QString text = hoursAndMinutes(tick);
    // Compared with the last label kept: ticks at 14:30:00, 14:30:30 and 14:31:00 leave two marks,
    // the first and the third.
    if (!labelled.empty() && labelled.back().second == text) continue;
    labelled.emplace_back(tick, std::move(text));
  }
  return labelled;
}

}  // namespace ostrel::ClockText
