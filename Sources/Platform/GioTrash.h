#pragma once

#include "Platform/Trash.h"

namespace ostrel {

// The freedesktop Trash of the home folder the program works on (SystemPaths::home(), so
// OSTREL_HOME moves it too). An item on the file system of that home's Trash,
// "<home>/.local/share/Trash", is moved there as the freedesktop rules lay it out: the item
// renamed into "files/<name>" and its record written first to "info/<name>.trashinfo"
//
//   [Trash Info]
//   Path=/home/a/My%20Notes.txt
//   DeletionDate=2026-03-01T09:30:00
//
// with "<name>.2", "<name>.3" ... when the name is taken. A name too long to take the record's
// ".trashinfo" within a file name's 255 bytes is shortened in the Trash (never inside a UTF-8
// character); the record's Path keeps the whole name. An item of another file system goes,
// through GIO, to that volume's own can ("<top>/.Trash-<uid>"); one on the file system of the
// login's home folder (where GIO would put it into that home's Trash) is refused when that is not
// the home folder in use, so no move ever lands in another home's Trash. GIO takes nothing from
// a file system it counts as the system's ("system internal mounts": tmpfs, "/", "/var", ...),
// unless it is the home Trash's own; accepts() tells such an item before it is moved.
class GioTrash : public Trash {
 public:
  std::optional<std::string> moveToTrash(const std::string& path, const UserFiles& files) override;
  bool contains(const std::string& path, const UserFiles& files) const override;
  bool accepts(const std::string& path, const UserFiles& files) const override;
};

}  // namespace ostrel
