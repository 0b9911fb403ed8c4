#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel::LogRotation {

// Appends text (whole lines, written with one write) to the file open as `fd` and keeps that file
// below `limit` bytes. launchd opens the job's output file once, when it starts the daemon, and
// hands it over as standard error; from then on only the daemon writes it, so only the daemon can
// bound it.
//
// When the text would take the file past the limit, the file is first moved aside to
// "<path>.1" (replacing the one moved there before) and a fresh file is made at its path, which
// takes the descriptor's place (and standard output's, when that is the same file): the log and
// its predecessor together stay below twice the limit. The path is the one the kernel names for the
// descriptor, used only while it still names that very file (not a link put in its place). When
// the file cannot be moved aside or made afresh, it is emptied instead, so it stays bounded all the
// same. A descriptor that is not a regular file (a terminal, a pipe, /dev/null) is written as it is.
//
// `carried` (whole lines) is written at the start of a fresh or emptied file, before the text:
// lines that must outlive a rotation whatever came after them.
//
// What is written goes in one write, whole or not at all: a write the file system cuts short (a
// full disk) is taken back by cutting the file to where it began, so that no part of a line is
// left to be glued to the next. Returns whether the text was written.
bool append(int fd, std::string_view text, std::uintmax_t limit, std::string_view carried = {});

}  // namespace ostrel::LogRotation
