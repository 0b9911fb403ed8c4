/*
 * Words an error number in the language in force. Numbers in the table go through `tr` with their
 * English text as the key, so a changed wording here must be changed in the catalogues too, or the
 * translation is no longer found. Other numbers get the C library's text.
 */
#include "OstrelL10n/SystemErrorText.h"

#include "OstrelL10n/L10n.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace ostrel {
namespace {

// The C library's English words, so that English reads exactly as the system's own messages do.
constexpr std::pair<int, std::string_view> commonErrors[] = {
    {ENOENT, "No such file or directory"},
    {EACCES, "Permission denied"},
    {EPERM, "Operation not permitted"},
    {EEXIST, "File exists"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {ENOTEMPTY, "Directory not empty"},
    {ENOSPC, "No space left on device"},
    {EDQUOT, "Disk quota exceeded"},
    {EROFS, "Read-only file system"},
    {EBUSY, "Device or resource busy"},
    {ETXTBSY, "Text file busy"},
    {EIO, "Input/output error"},
    {ENAMETOOLONG, "File name too long"},
    {ELOOP, "Too many levels of symbolic links"},
    {EXDEV, "Invalid cross-device link"},
    {EFBIG, "File too large"},
    {EINVAL, "Invalid argument"},
    {ENOMEM, "Cannot allocate memory"},
    {EMFILE, "Too many open files"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ESRCH, "No such process"},
    {ENODEV, "No such device"},
    {ECONNREFUSED, "Connection refused"},
    {ECONNRESET, "Connection reset by peer"},
    {ETIMEDOUT, "Connection timed out"},
};

}  // namespace

std::string systemErrorText(int code) {
  for (const auto& [number, english] : commonErrors) {
    if (number == code) return tr(english);
  }
  // The text is copied into the returned string at once, as `strerror` may reuse its buffer on a
  // later call.
  return std::strerror(code);
}

std::string systemErrorText(const std::error_code& error) {
  // Both categories carry errno values on this platform; in another category the same number can
  // mean something else.
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return systemErrorText(error.value());
  return error.message();
}

}  // namespace ostrel
