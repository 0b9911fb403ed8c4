#pragma once

#include <string>

// The files this program's repairs have changed, each change by the SHA-256 of the file before
// and after it. A report names each file it would change as it read it; a repair of that report
// that comes after another one (the second of two removals from one file) finds the file changed,
// but changed only by our own repair: it still is the file the check read. Kept for the life of
// the program, for the most recent changes.
namespace ostrel::OwnEdits {

void record(const std::string& file, const std::string& before, const std::string& after);

// The file at `file` now holding the bytes whose digest is `now` is the file the check read
// (`asRead`), changed since only by repairs recorded here.
bool unchangedButForUs(const std::string& file, const std::string& asRead, const std::string& now);

}  // namespace ostrel::OwnEdits
