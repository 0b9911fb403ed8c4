/*
 * Carries requests to the helper client on worker threads and brings the outcomes back to the main
 * thread, and answers installation questions through the installer. A standard exception from the
 * client ends on the worker: its text becomes the reply's error, and the answer stays empty. The
 * queued work shares ownership of the client but holds only a plain pointer to the loop, so the
 * loop must outlive it. The system-side methods run on the caller's thread, and an exception from
 * the installer passes through to that caller.
 */
#include "OstrelApp/Models/Monitor/DaemonLink.h"

#include "OstrelKit/Helper/CodeSignature.h"
#include "OstrelKit/Helper/HelperClient.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "OstrelKit/Helper/HelperSelfUpdate.h"

#include <exception>

namespace ostrel {

DaemonLink::DaemonLink(MonitorLoop& loop) : loop_(loop), client_(std::make_shared<HelperClient>()) {}

DaemonLink::~DaemonLink() {
  // Queued work can keep the client alive after the link, so the callback holding the loop pointer
  // is taken off here.
  client_->onHoldChange({});
}

void DaemonLink::version(std::function<void(std::optional<std::string>, std::string)> reply) {
  loop_.onWorker([client = client_, loop = &loop_, reply] {
    std::optional<std::string> answer;
    std::string error;
    try {
      answer = client->version();
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    loop->onMain([reply, answer, error] { reply(answer, error); });
  });
}

void DaemonLink::policies(
    std::function<void(std::optional<Policies>, std::optional<Failsafe>, std::string)> reply) {
  loop_.onWorker([client = client_, loop = &loop_, reply] {
    std::optional<Policies> answer;
    std::optional<Failsafe> failsafe;
    std::string error;
    try {
      auto read = client->policiesAndFailsafe();
      answer = std::move(read.policies);
      failsafe = read.failsafe;
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    loop->onMain([reply, answer, failsafe, error] { reply(answer, failsafe, error); });
  });
}

void DaemonLink::setPolicy(const FanPolicy& policy, int fan,
                           std::function<void(std::optional<std::string>)> reply) {
  // The policy is captured by value, because the caller's reference may be gone by the time the
  // worker runs.
  loop_.onWorker([client = client_, loop = &loop_, reply, policy, fan] {
    std::optional<std::string> error;
    try {
      client->setPolicy(policy, fan);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    loop->onMain([reply, error] { reply(error); });
  });
}

void DaemonLink::reset() {
  client_->reset();
}

void DaemonLink::watchHold(std::function<void()> changed) {
  if (!changed) {
    client_->onHoldChange({});
    return;
  }
  // The client's flag is dropped: the observer learns only that the hold changed and has to read
  // the state itself.
  client_->onHoldChange([loop = &loop_, changed](bool) { loop->onMain(changed); });
}

bool DaemonSystem::usesServiceManager() const {
  return CodeSignature::teamIdentifier().has_value();
}

std::optional<std::string> DaemonSystem::registerDaemon() {
  return std::string("no service manager on this system");
}

bool DaemonSystem::isInstalled() {
  return HelperInstaller::isInstalled();
}

std::optional<std::string> DaemonSystem::locateHelperBinary() {
  auto path = HelperInstaller::locateHelperBinary();
  if (!path) return std::nullopt;
  return path->string();
}

void DaemonSystem::install(const std::string& helperPath) {
  HelperInstaller::install(helperPath);
}

void DaemonSystem::uninstall() {
  HelperInstaller::uninstall();
}

std::string DaemonSystem::expectedVersion() const {
  return HelperConstants::version();
}

// The same judgement the daemon makes of the source its job names.
bool DaemonSystem::installedHelperUpdatesItself() {
  auto path = HelperInstaller::locateHelperBinary();
  // Without a located binary the answer is false and no source is judged.
  return path && HelperSelfUpdate::acceptableSource(*path).has_value();
}

}  // namespace ostrel
