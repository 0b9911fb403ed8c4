#pragma once

#include <string>
#include <system_error>

namespace ostrel {

// The system's reason for a failed call, in the language in force: for the error numbers a user
// meets (a missing file, a refused permission, a full disk, ...) the catalogue's words, in English
// as the C library words them ("No such file or directory"); any other number as the C library
// words it. Every message that tells why a system call failed takes its reason from here.
std::string systemErrorText(int code);

// The same for an error code of the system's or the generic category; a code of any other
// category is told by its own category's message.
std::string systemErrorText(const std::error_code& error);

}  // namespace ostrel
