#pragma once

#include "CleanKit/Model/Safety.h"

#include <optional>
#include <string_view>

namespace ostrel {

// How a cleanup removes paths. Raw values "auto", "trash" and "permanent" (`automatic` stands for
// "auto", a C++ keyword).
//   automatic: items rated safe (caches that rebuild themselves) are deleted, the others go to
//              the Trash
//   trash:     always the Trash; tool-managed removal (commands) is refused
//   permanent: never the Trash
enum class RemovalMode { automatic, trash, permanent };

bool trashes(RemovalMode mode, Safety safety);
std::string_view rawValue(RemovalMode mode);
std::optional<RemovalMode> removalMode(std::string_view raw);

}  // namespace ostrel
