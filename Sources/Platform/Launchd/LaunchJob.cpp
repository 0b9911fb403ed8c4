/*
 * Turns a launchd property list into a LaunchJob that a supervisor can act on. Bytes go from load
 * to parse, which first settles that the whole list is a usable dictionary, then copies the known
 * keys one at a time. Optional keys of the wrong type mostly count as absent, while a bad label,
 * program or argument ends the parse. Failures found here are thrown as LaunchdError with status
 * 5, so a caller gets a complete job or none.
 */
#include "Platform/Launchd/LaunchJob.h"

#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ostrel {
namespace {

// launchctl's status for a job file it cannot use ("Input/output error").
constexpr int badJobStatus = 5;

constexpr const char* nulByte = "job file holds a key or a text with a NUL byte";

// Absent for a missing node or another type, so callers can fall back to a default; text with a
// NUL byte throws instead of being cut short.
std::optional<std::string> stringValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  auto text = PropertyList::text(node);
  if (!text) throw LaunchdError(badJobStatus, nulByte);
  return text;
}

std::optional<bool> boolValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

// The label becomes a record's file name, hence no slash and at most 255 bytes. The cast keeps
// UTF-8 bytes above 0x7F from counting as negative and so as control characters.
bool usableLabel(const std::string& label) {
  return !label.empty() && label.size() < 256 && label.find('/') == std::string::npos &&
         std::none_of(label.begin(), label.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

LaunchJob LaunchJob::parse(std::string_view data) {
  const PropertyList::Parsed parsed = PropertyList::parse(data);
  // A notAList problem falls through to the dictionary check below, which words that failure.
  if (!parsed.root && parsed.problem != PropertyList::notAList)
    throw LaunchdError(badJobStatus, "job file " + parsed.problem);  // nested or expanding too far
  plist_t raw = parsed.root.get();
  if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT)
    throw LaunchdError(badJobStatus, "job file is not a property list dictionary");
  // Keys are looked up as C strings, so "Label\0x" would pass for "Label".
  if (!PropertyList::entries(raw)) throw LaunchdError(badJobStatus, nulByte);
  LaunchJob job;
  job.label = stringValue(plist_dict_get_item(raw, "Label")).value_or("");
  if (!usableLabel(job.label)) throw LaunchdError(badJobStatus, "job file has no usable Label");

  if (plist_t arguments = plist_dict_get_item(raw, "ProgramArguments");
      arguments != nullptr && plist_get_node_type(arguments) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(arguments); ++i) {
      auto argument = stringValue(plist_array_get_item(arguments, i));
      if (!argument) throw LaunchdError(badJobStatus, "ProgramArguments holds something other than text");
      job.programArguments.push_back(*argument);
    }
  }
  // Program replaces only the first argument: "/bin/a" with arguments ["x", "-v"] runs "/bin/a"
  // with "-v".
  if (auto program = stringValue(plist_dict_get_item(raw, "Program"))) {
    if (job.programArguments.empty())
      job.programArguments.push_back(*program);
    else
      job.programArguments.front() = *program;
  }
  // The supervisor takes front() unchecked and passes it to execv, which searches no PATH.
  if (job.programArguments.empty() || job.programArguments.front().empty() ||
      job.programArguments.front().front() != '/') {
    throw LaunchdError(badJobStatus, "job " + job.label + " names no absolute program path");
  }

  job.runAtLoad = boolValue(plist_dict_get_item(raw, "RunAtLoad")).value_or(false);
  plist_t keepAlive = plist_dict_get_item(raw, "KeepAlive");
  job.keepAlive = boolValue(keepAlive).value_or(false);
  if (keepAlive != nullptr && plist_get_node_type(keepAlive) == PLIST_DICT) {
    // With SuccessfulExit false, exit status 1 restarts the program and 0 does not. A dictionary
    // without this key leaves keepAlive false.
    if (auto successful = boolValue(plist_dict_get_item(keepAlive, "SuccessfulExit"))) {
      job.keepAlive = true;
      job.successfulExit = successful;
    }
  }
  job.standardErrorPath = stringValue(plist_dict_get_item(raw, "StandardErrorPath"));
  job.standardOutPath = stringValue(plist_dict_get_item(raw, "StandardOutPath"));
  if (plist_t throttle = plist_dict_get_item(raw, "ThrottleInterval");
      throttle != nullptr && plist_get_node_type(throttle) == PLIST_UINT) {
    uint64_t seconds = 0;
    plist_get_uint_val(throttle, &seconds);
    // Capped before narrowing, so a huge value cannot overflow int: 7200 becomes 3600.
    job.throttleInterval = static_cast<int>(std::min<uint64_t>(seconds, 3600));
  }
  if (plist_t services = plist_dict_get_item(raw, "MachServices");
      services != nullptr && plist_get_node_type(services) == PLIST_DICT) {
    auto entries = PropertyList::entries(services);
    if (!entries) throw LaunchdError(badJobStatus, nulByte);
    for (const auto& [name, value] : *entries) job.machServices.push_back(name);
  }
  return job;
}

LaunchJob LaunchJob::load(const std::filesystem::path& path) {
  const PropertyList::File file = PropertyList::read(path);
  if (!file.opened) throw LaunchdError(badJobStatus, "cannot read job file " + path.string());
  if (!file.problem.empty()) throw LaunchdError(badJobStatus, "job file " + file.problem);
  return parse(file.bytes);
}

}  // namespace ostrel
