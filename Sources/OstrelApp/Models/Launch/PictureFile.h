#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// How the picture modes write their PNG: the whole file replaces the one at `path` at once
// (AtomicFile), so a reader never finds half a picture.
namespace PictureFile {

// Nothing when the bytes were written; else what to say on standard error, in the language in
// force: "could not write /root/h6.png: Permission denied".
std::optional<std::string> write(const std::string& path, std::string_view bytes);

}  // namespace PictureFile
}  // namespace ostrel
