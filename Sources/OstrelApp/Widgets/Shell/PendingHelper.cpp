/*
 * Answers every helper request with a fixed result. The link's queries hand their reply to the
 * loop's onMain, while the system half answers directly, install() by throwing.
 */
#include "OstrelApp/Widgets/Shell/PendingHelper.h"

#include <filesystem>
#include <stdexcept>

namespace ostrel {
namespace {
const char* const unavailable = "helper unavailable: the helper link is not part of this build yet\n"
                                "Install it with: ostrel helper install";
}  // namespace

void PendingHelperLink::version(std::function<void(std::optional<std::string>, std::string)> reply) {
  // Only `reply` is captured, not the link, so the queued call stays valid if the link is
  // destroyed first.
  loop_.onMain([reply] { reply(std::nullopt, unavailable); });
}

void PendingHelperLink::policies(std::function<void(std::optional<Policies>, std::string)> reply) {
  loop_.onMain([reply] { reply(std::nullopt, unavailable); });
}

void PendingHelperLink::setPolicy(const FanPolicy&, int, std::function<void(std::optional<std::string>)> reply) {
  loop_.onMain([reply] { reply(std::string(unavailable)); });
}

std::optional<std::string> PendingHelperSystem::registerDaemon() {
  return std::string("the service registration is not part of this build yet");
}

std::optional<std::string> PendingHelperSystem::locateHelperBinary() {
  if (!bundle_) return std::nullopt;
  auto helper = bundle_->root / "Contents/MacOS/ostrel-helper";
  // With an error_code, a path that cannot be examined counts as no helper instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(helper, error)) return std::nullopt;
  return helper.string();
}

void PendingHelperSystem::install(const std::string&) {
  throw std::runtime_error("privileged install failed: the helper installer is not part of this build yet");
}

std::string PendingHelperSystem::expectedVersion() const {
  // Without a bundle or a version in it the result is "1/dev"; version 2.3 gives "1/2.3".
  std::string version = bundle_ ? bundle_->value("CFBundleShortVersionString").value_or("dev") : "dev";
  return "1/" + version;
}

}  // namespace ostrel
