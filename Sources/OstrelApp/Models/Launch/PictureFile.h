#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// How the picture modes write their PNG: the whole file replaces the one at `path` at once
// (AtomicFile), so a reader never finds half a picture.
namespace PictureFile {

// Why a picture may not go to `path`, in the words `write` uses; nothing when it may. A picture
// goes to a new file or replaces a regular file this process may write: never through a file it
// could not write itself (a read-only one: the replacement would take its place), and never over
// anything else (a folder, a FIFO, a device such as /dev/full), which is said to be no regular
// file. Nothing is opened that could wait (a FIFO is only looked at) and nothing is changed. A
// path that cannot be looked at is left for the write to say why.
std::optional<std::string> refusal(const std::string& path);

// Nothing when the bytes were written; else what to say on standard error, in the language in
// force: "could not write /root/h6.png: Permission denied". Refuses first what `refusal` refuses.
std::optional<std::string> write(const std::string& path, std::string_view bytes);

}  // namespace PictureFile
}  // namespace ostrel
