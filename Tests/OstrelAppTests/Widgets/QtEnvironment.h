#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace ostrel::testing {

// Runs the Qt event loop until the condition holds or the guard (about ten seconds by default)
// passed: a guard against a hang, not a timing of the code under test.
inline bool runUntil(const std::function<bool()>& condition, int guardMs = 10000) {
  QElapsedTimer guard;
  guard.start();
  while (!condition()) {
    if (guard.elapsed() > guardMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace ostrel::testing
