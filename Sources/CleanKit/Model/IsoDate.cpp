/*
 * Converts between dates and UTC texts. Formatting goes through whole seconds and the C calendar
 * functions. Parsing walks the text from fixed columns to the optional fraction and the zone, and
 * gives nothing unless the whole text is used up.
 */
#include "CleanKit/Model/IsoDate.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

namespace ostrel::IsoDate {
namespace {

// Checks the length before reading, so callers may pass a position past the end.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Date fromSeconds(long long seconds) {
  return dateFromSeconds(static_cast<double>(seconds));
}

long long seconds(Date date) {
  // Dates far outside any file's or scan's lifetime saturate instead of overflowing.
  const double value = std::floor(secondsSince1970(date));
  // The negated comparison also catches NaN, which ends at the lower limit instead of reaching an
  // undefined cast.
  if (!(value > -9.0e18)) return value > 0 ? 0 : -9'000'000'000'000'000'000LL;
  if (value > 9.0e18) return 9'000'000'000'000'000'000LL;
  return static_cast<long long>(value);
}

std::string format(Date date) {
  const time_t whole = static_cast<time_t>(seconds(date));
  tm parts{};
  // Fails when the year does not fit its field, as with saturated seconds; the text is then empty.
  if (gmtime_r(&whole, &parts) == nullptr) return {};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<Date> parse(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The size test must come before the separators are indexed directly.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 admits a leap second, which timegm carries into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  size_t at = 19;
  long long micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    long long scale = 100000;
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // ".25" gives 2 * 100000 + 5 * 10000 = 250000 microseconds. From the seventh digit on the
      // scale is 0, so further digits are read but add nothing.
      micros += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  long long offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int hours, minutes;
    if (!digits(text, at + 1, 2, hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, minutes)) {
      return std::nullopt;
    }
    // "+02:30" gives 9000 seconds, subtracted below because local time there runs ahead of UTC.
    offset = (hours * 60LL + minutes) * 60LL * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  const long long whole = static_cast<long long>(timegm(&parts)) - offset;
  return dateFromSeconds(static_cast<double>(whole) + static_cast<double>(micros) / 1e6);
}

}  // namespace ostrel::IsoDate
