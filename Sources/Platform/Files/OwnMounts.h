#pragma once

#include "Platform/Volumes/MountTable.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// This process's own mount table (/proc/self/mountinfo: the kernel's, whatever root a test gives
// /proc), read once for a job that shares the reading among all its walks and checks. The kernel
// writes the whole table on every read, so a scan that read it before each walk would pay for every
// mount of the machine hundreds of times, for the few mounts its folders hold.
namespace ostrel::OwnMounts {

// One reading of the table, its mount points kept in order so that those below a folder are found
// without looking at the others.
class Reading {
 public:
  explicit Reading(MountTable table);

  const MountTable& table() const { return table_; }
  // The mounts whose point lies strictly below the resolved absolute folder `resolved` ("/" holds
  // every other), in the kernel's order.
  std::vector<const MountTable::Mount*> below(std::string_view resolved) const;

 private:
  MountTable table_;
  std::vector<std::size_t> byPoint_;  // indices into the table, by point, the kernel's order among equals
};

// Reads the table now; none when it cannot be read.
std::shared_ptr<const Reading> read();

// The reading shared with the calling thread (Sharing), else one read now; none when it cannot be
// read.
std::shared_ptr<const Reading> current();
// The reading shared with the calling thread, or none (nothing is read), for handing it on to the
// threads the work continues on.
std::shared_ptr<const Reading> shared();

// How many times this process has read the table (read()), for telling what a job costs.
std::size_t reads();

// Shares `reading` with everything the calling thread does while the object lives, and restores
// the earlier sharing afterwards; a null reading shares none (every reader reads the table again).
// A job binds its reading on its own thread and on every worker while that worker runs its work;
// what is mounted meanwhile is seen by the next job.
class Sharing {
 public:
  explicit Sharing(std::shared_ptr<const Reading> reading);
  ~Sharing();
  Sharing(const Sharing&) = delete;
  Sharing& operator=(const Sharing&) = delete;

 private:
  std::shared_ptr<const Reading> previous_;
};

}  // namespace ostrel::OwnMounts
