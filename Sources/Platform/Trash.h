#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ostrel {

class UserFiles;

// The user's Trash, as removal needs it. The system one is the freedesktop Trash through GIO
// (GioTrash); tests install a FakeTrash with a Scope.
class Trash {
 public:
  virtual ~Trash() = default;

  // Moves the item at `path` to the Trash (a symbolic link itself, never its target). Nothing on
  // success, else the system's description of the failure, unchanged. The item, the Trash and
  // the login's home are looked at through `files`, the gate of the run that asks: an item that
  // leads onto a share it keeps away is not moved.
  virtual std::optional<std::string> moveToTrash(const std::string& path, const UserFiles& files) = 0;

  // Whether `path` already lies inside a trash can (below its top folder); the folders on its way
  // are looked at through `files`, and one it keeps away holds no trash can.
  virtual bool contains(const std::string& path, const UserFiles& files) const = 0;

  // Whether the item at `path` can go to this Trash, as far as that is known without moving it:
  // false where the Trash refuses the item's file system outright (the system's Trash takes
  // nothing from a system file system, such as a tmpfs or the root's, other than the home's own).
  // True when the item cannot be looked at: moveToTrash then says what is wrong. The item and the
  // Trash are looked at through `files`, the gate of the run that asks (a removal's), and not
  // judged when it keeps either of them away.
  virtual bool accepts(const std::string& path, const UserFiles& files) const {
    (void)path;
    (void)files;
    return true;
  }

  // The Trash in use: the innermost Scope's, else the system's.
  static Trash& current();

  // Installs another Trash for the lifetime of the object (tests). Not for concurrent creation.
  class Scope {
   public:
    explicit Scope(Trash& trash);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Trash* previous_;
  };
};

}  // namespace ostrel
