/*
 * Counts lines per subject in windows of fixed length and sums up each overrun in one line.
 * admit() decides and counts; a summary it finds due is parked in said_, which ended() and flush()
 * empty first. Nothing here runs by itself: nextEnd() tells when ended() will have something to
 * say.
 */
#include "OstrelHelper/LogThrottle.h"

#include <fmt/format.h>

namespace ostrel {
namespace {

std::string leftOut(std::size_t count, const std::string& subject) {
  return fmt::format("{} more {} left out", count, subject);
}

}  // namespace

LogThrottle::LogThrottle(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

bool LogThrottle::admit(const std::string& subject) {
  auto now = now_();
  auto found = windows_.find(subject);
  // The count must be saved before the window is replaced, or its summary would be lost.
  if (found != windows_.end() && now - found->second.start >= limits_.window) {
    if (found->second.lines > limits_.lines)
      said_.push_back(leftOut(found->second.lines - limits_.lines, subject));
    windows_.erase(found);
    found = windows_.end();
  }
  if (found == windows_.end()) found = windows_.emplace(subject, Window{now, 0}).first;
  // Refused lines count too: with a limit of 5, the seventh call makes 7, so 2 are left out.
  found->second.lines += 1;
  return found->second.lines <= limits_.lines;
}

std::vector<std::string> LogThrottle::ended() {
  auto now = now_();
  std::vector<std::string> lines = std::move(said_);
  said_.clear();
  for (auto window = windows_.begin(); window != windows_.end();) {
    if (now - window->second.start < limits_.window) {
      ++window;
      continue;
    }
    if (window->second.lines > limits_.lines)
      lines.push_back(leftOut(window->second.lines - limits_.lines, window->first));
    window = windows_.erase(window);
  }
  return lines;
}

std::vector<std::string> LogThrottle::flush() {
  std::vector<std::string> lines = std::move(said_);
  said_.clear();
  for (const auto& [subject, window] : windows_) {
    if (window.lines > limits_.lines) lines.push_back(leftOut(window.lines - limits_.lines, subject));
  }
  windows_.clear();
  return lines;
}

std::optional<LogThrottle::Clock::time_point> LogThrottle::nextEnd() const {
  std::optional<Clock::time_point> first;
  // Parked summaries are due already, so no waiting for a window.
  if (!said_.empty()) first = now_();
  for (const auto& [subject, window] : windows_) {
    // Windows without left-out lines need no wake-up; ended() drops them whenever it next runs.
    if (window.lines <= limits_.lines) continue;
    auto end = window.start + limits_.window;
    if (!first || end < *first) first = end;
  }
  return first;
}

}  // namespace ostrel
