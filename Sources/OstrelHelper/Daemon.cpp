#include "OstrelHelper/Daemon.h"

#include "OstrelHelper/Controller.h"
#include "OstrelHelper/HelperLog.h"
#include "OstrelHelper/Listener.h"
#include "OstrelHelper/RepeatingTimer.h"
#include "OstrelHelper/SelfUpdateNotes.h"
#include "OstrelHelper/Service.h"
#include "OstrelKit/Helper/CodeSignature.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperSelfUpdate.h"
#include "OstrelKit/Helper/OstrelVersion.h"
#include "Platform/FileWatch.h"
#include "Platform/SystemPaths.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>

#include <unistd.h>

#include <csignal>
#include <iostream>

namespace ostrel::Daemon {
namespace {

constexpr auto firstUpdateCheck = std::chrono::seconds(5);
constexpr auto updateCheckPeriod = std::chrono::seconds(30);

// Hands the fans back, says why, and ends the process. Nothing else runs after it.
[[noreturn]] void stop(Controller& controller, const std::string& reason) {
  controller.shutdown(reason);
  ::_exit(0);
}

// The self-update check, each time its timer fires: a rejection is logged once until its text
// changes; a source that is current again after a rejection is logged once.
class SelfUpdate {
 public:
  SelfUpdate(boost::asio::io_context& context, Controller& controller, std::string source,
             std::string installed, std::string team)
      : controller_(controller),
        source_(std::move(source)),
        installed_(std::move(installed)),
        team_(std::move(team)),
        timer_(context, firstUpdateCheck, updateCheckPeriod, [this] { check(); }) {}

 private:
  void check() {
    auto outcome = HelperSelfUpdate::update(source_, installed_, team_, std::string(OstrelVersion::string));
    auto note = notes_.note(outcome);
    if (std::holds_alternative<HelperSelfUpdate::Updated>(outcome)) stop(controller_, *note);
    if (note) HelperLog::log(*note);
  }

  Controller& controller_;
  std::string source_;
  std::string installed_;
  std::string team_;
  SelfUpdateNotes notes_{source_};
  RepeatingTimer timer_;
};

}  // namespace

Arguments parse(const std::vector<std::string>& argv) {
  Arguments arguments;
  if (!argv.empty()) arguments.installed = argv.front();
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--print-version") arguments.printVersion = true;
    if (argv[i] == "--source" && i + 1 < argv.size() && !arguments.source) arguments.source = argv[i + 1];
  }
  return arguments;
}

int run(const std::vector<std::string>& argv) {
  Arguments arguments = parse(argv);
  if (arguments.printVersion) {
    std::cout << OstrelVersion::string << std::endl;
    return 0;
  }
  if (::getuid() != 0) {
    HelperLog::log("must run as root (installed by `ostrel helper install`)");
    return 1;
  }

  boost::asio::io_context main;
  // The signals are taken over before any fan can leave automatic control, so none of them can
  // end the process without handing the fans back.
  boost::asio::signal_set signals(main, SIGTERM, SIGINT, SIGHUP);
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Controller> controller;
  try {
    controller = std::make_unique<Controller>();
  } catch (const std::exception& error) {
    HelperLog::log(std::string("cannot open SMC: ") + error.what());
    return 1;
  }
  controller->start();

  signals.async_wait([&controller](const boost::system::error_code& error, int signal) {
    if (!error) stop(*controller, "signal " + std::to_string(signal));
  });

  std::optional<FileWatch> watch;
  std::optional<boost::asio::posix::stream_descriptor> watchEvents;
  std::function<void(const boost::system::error_code&)> onWatchEvent =
      [&](const boost::system::error_code& error) {
        if (error) return;
        if (watch->changed()) stop(*controller, "executable replaced (update)");
        watchEvents->async_wait(boost::asio::posix::stream_descriptor::wait_read, onWatchEvent);
      };
  std::error_code pathError;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", pathError);
  if (pathError) executable = arguments.installed;
  if (!executable.empty() && (watch = FileWatch::open(executable))) {
    watchEvents.emplace(main, ::dup(watch->fd()));
    watchEvents->async_wait(boost::asio::posix::stream_descriptor::wait_read, onWatchEvent);
  }

  std::optional<SelfUpdate> selfUpdate;
  if (arguments.source) {
    if (auto team = CodeSignature::teamIdentifier()) {
      selfUpdate.emplace(main, *controller, *arguments.source, arguments.installed, *team);
    }
  }

  Service service(*controller);
  Listener listener(service, SystemPaths::system(HelperConstants::socketPath),
                    [] { return HelperConstants::clientRequirement(); });
  try {
    listener.start();
  } catch (const std::system_error& error) {
    stop(*controller, std::string("cannot listen: ") + error.what());
  }
  if (!CodeSignature::teamIdentifier()) HelperLog::log("not signed: every caller will be refused");

  main.run();
  stop(*controller, "main loop ended");
}

}  // namespace ostrel::Daemon
