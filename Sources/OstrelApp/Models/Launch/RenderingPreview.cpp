/*
 * Keeps one process-wide atomic flag, false until set, so threads can share it.
 */
#include "OstrelApp/Models/Launch/RenderingPreview.h"

#include <atomic>

namespace ostrel {
namespace {
std::atomic<bool> flag{false};
}  // namespace

bool renderingPreview() {
  return flag.load();
}
void setRenderingPreview(bool on) {
  flag.store(on);
}

}  // namespace ostrel
