#pragma once

#include <QStringList>

#include <future>
#include <thread>

namespace ostrel {

// The first text a process measures or draws pays for what every thread then shares: the system's
// fonts listed into Qt's font database, the application's font matched among their families and
// styles, and the fallback fonts of each script looked for through fontconfig. Paid on the
// window's thread, that made the turn that builds the main window tens of milliseconds longer.
// A FontWarmUp pays it on a thread of its own while the application composes its services.
class FontWarmUp {
 public:
  // Starts at once: the application's font, in the sizes and weights the windows use, measuring
  // `texts` (those of the language in force, so that the fallback fonts of their script are found
  // too). Text measured on the window's thread meanwhile waits for the database, which Qt locks,
  // rather than doing the same work again. Needs a QGuiApplication for its whole life.
  explicit FontWarmUp(QStringList texts);
  // Waits for the warm-up to end (it reads the application's fonts).
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

  // Waits for the warm-up to end; the thread it ran on.
  std::thread::id ranOn() const;

 private:
  std::shared_future<std::thread::id> work_;
};

}  // namespace ostrel
