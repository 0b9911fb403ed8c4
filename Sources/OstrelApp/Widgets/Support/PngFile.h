#pragma once

#include <optional>
#include <string>

class QImage;

namespace ostrel {

// Writes `image` as a PNG file at `path` (PictureFile: the whole file at once). Nothing when it
// was written; else what to say on standard error: why it could not be encoded or written.
std::optional<std::string> writePng(const QImage& image, const std::string& path);

}  // namespace ostrel
