#pragma once

#include "Platform/Volumes/MountTable.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Where a path leads, worked out without asking any file system that may not answer.
//
// The promise: a path is "elsewhere" when a link on its way leads it onto a network or FUSE mount
// (one whose server or daemon may never answer) other than those the home itself lies on. A path
// written onto such a mount, no link on its way, is the caller's own choice (a mount in the home is
// told by MountsBelow, one outside it was named on purpose) and is not elsewhere. Whether it is, is
// told from the mount table and the text of the links on its way, and nothing else: each component
// is looked up in the table first, and only a component that lies on a local file system is asked
// whether it is a link (readlink of the link itself, which asks only the file system holding it).
// A link's text is resolved lexically against its folder, chained links in turn, up to the kernel's
// bound of 40; the target itself is never asked for its status. Where the table holds such a mount,
// copies share a memory of where the folders asked about lead, kept a few seconds (a run asks
// thousands of paths below the same few folders; a link changed meanwhile is seen once that memory
// lapses). A caller that stats, opens, lists or resolves a path it did not make asks this first,
// and leaves an elsewhere path alone: "not measured".
class LinkLeads {
 public:
  // Nothing is elsewhere.
  LinkLeads() = default;
  // The network and FUSE mounts of `table`, but those at or above `home` (the home's own file
  // system is the one every walk of it asks anyway).
  LinkLeads(const MountTable& table, std::string_view home);
  // The same from the reading the calling thread shares (OwnMounts::current()); nothing elsewhere
  // when the table cannot be read.
  explicit LinkLeads(std::string_view home);

  // A link on the way that could not be read with an error that says its device or server is gone
  // (deviceGone): the resolution asked nothing further and went on by the path's text. For the
  // caller that keeps a memory of failed mounts (UserFiles), which passes one in to learn of it.
  struct Failure {
    std::string path;  // the link (or what was taken for one) whose reading failed
    int error = 0;     // 0: none failed
  };
  // Whether `error` says the device or the server behind a mount is gone (EIO, ENOTCONN, ETIMEDOUT,
  // ESTALE, ...), not that one path is missing.
  static bool deviceGone(int error);

  // True when no path can be elsewhere (no such mount): every question is answered unasked.
  bool none() const { return away_.empty(); }

  // The network or FUSE mount a link on the way of the absolute `path` leads it onto, the links
  // followed by their text (with `followLast`, a link at its end too, as stat and open follow it;
  // without, the end itself is not resolved, as lstat and readlink of it do not). None when it
  // stays on local file systems or reaches such a mount as written, is relative, or its chain of
  // links is longer than the kernel follows (the kernel would refuse it, asking nothing).
  const MountTable::Mount* elsewhere(std::string_view path, bool followLast,
                                     Failure* failure = nullptr) const;
  // The network or FUSE mount (other than the home's own) the path reaches, through a link or as
  // written; none when it stays on local file systems. For a reader that asks no such mount at all.
  const MountTable::Mount* onto(std::string_view path, bool followLast, Failure* failure = nullptr) const;

  // The leads the calling thread keeps to while a Keeping lives (null when none): SmallFile then
  // opens nothing elsewhere (taken as not there), whoever asks it to. A scan binds its leads on
  // each thread that runs its jobs. `leads` may be null and must outlive the object.
  class Keeping {
   public:
    explicit Keeping(const LinkLeads* leads);
    ~Keeping();
    Keeping(const Keeping&) = delete;
    Keeping& operator=(const Keeping&) = delete;

   private:
    const LinkLeads* previous_;
  };
  static const LinkLeads* kept();

  // The path reached once the links on the way (and with `followLast`, at its end) are followed by
  // their text: a spelling with no link in it, for a path that stays on local file systems; the
  // spelling up to the first elsewhere component followed by what remains, for one that does not.
  // Nothing for a relative path or too long a chain.
  std::optional<std::string> lead(std::string_view path, bool followLast, Failure* failure = nullptr) const;

 private:
  // Where a walk of the path has got to: `cut` when a link on the way could not be read, its
  // device gone (nothing further is asked, the rest is taken as written).
  struct Reached {
    std::string path;
    const MountTable::Mount* away = nullptr;  // the first such mount on the way
    bool linked = false;                      // reached through a link
    bool cut = false;
  };
  struct Memo;
  std::optional<Reached> resolve(std::string_view path, bool followLast, Failure* failure) const;
  // `links`: those followed so far in this question, at most the kernel's bound.
  std::optional<Reached> reach(std::string_view path, bool followLast, int& links, Failure* failure) const;
  std::optional<Reached> step(const Reached& from, std::string_view name, int& links, Failure* failure) const;
  const MountTable::Mount* awayAt(std::string_view resolved) const;

  std::shared_ptr<const MountTable> table_;     // shared by copies
  std::vector<const MountTable::Mount*> away_;  // in table_
  std::shared_ptr<Memo> memo_;                  // shared by copies: the folders resolved so far
};

}  // namespace ostrel
