#pragma once

#include <QLocale>
#include <QString>

#include <utility>
#include <vector>

// Times of day written as the application's language writes them, whatever the system's locale
// says: with Simplified Chinese chosen in the application and LANG=en_US, "12:09", not "12:09 PM".
namespace ostrel::ClockText {

// The locale of the language in force (L10n::current): Chinese of China for Simplified Chinese;
// for English the system's locale when that is an English one (so "en_GB" keeps its 24-hour
// clock), else American English.
QLocale locale();

// The hours and minutes of a moment (seconds since 1970) in local time, in that locale's short
// form without seconds: "14:30", "2:30 PM".
QString hoursAndMinutes(double seconds);

// An axis's time labels: each mark with its hours and minutes, a mark whose label would repeat
// the one before it left out.
std::vector<std::pair<double, QString>> marks(const std::vector<double>& ticks);

}  // namespace ostrel::ClockText
