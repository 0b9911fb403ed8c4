#include "OstrelHelper/Daemon.h"

#include "OstrelHelper/CheckProcess.h"
#include "OstrelHelper/Controller.h"
#include "OstrelHelper/HelperLog.h"
#include "OstrelHelper/Listener.h"
#include "OstrelHelper/SelfUpdateCheck.h"
#include "OstrelHelper/Service.h"
#include "OstrelKit/Helper/CodeSignature.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperSelfUpdate.h"
#include "OstrelKit/Helper/OstrelVersion.h"
#include "Platform/Dispatch/LooseThreads.h"
#include "Platform/Dispatch/RepeatingTimer.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileWatch.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/SystemPaths.h"

#include <fmt/format.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace ostrel::Daemon {
namespace {

constexpr auto firstUpdateCheck = std::chrono::seconds(5);
constexpr auto updateCheckPeriod = std::chrono::seconds(30);
// Descriptors the daemon asks for (each connection takes one), within the hard limit.
constexpr rlim_t wantedDescriptors = 65536;

// The socket this daemon serves, removed when it stops so nothing stale is left behind, its
// listener, which says what it left out of the log before the daemon goes, and the descriptor of
// the daemons' lock it holds.
std::filesystem::path servedSocket;
Listener* servingListener = nullptr;
int heldLock = -1;

// Hands the fans back, says why, and ends the process. Nothing else runs after it. Runs on the
// main loop's thread (or before it runs), as the listener does; it waits for no other thread.
//
// The callers' checks run in a child process (CheckProcess): whatever they wait on, this process
// ends at once and its supervisor starts another. The lock is let go here all the same, once the
// fans are handed back; the socket's name is gone already.
[[noreturn]] void stop(Controller& controller, const std::string& reason) {
  if (!servedSocket.empty()) ::unlink(servedSocket.c_str());
  if (servingListener) servingListener->sayLeftOut();
  controller.shutdown(reason);
  if (heldLock >= 0) ::close(heldLock);
  ::_exit(0);
}

// Takes the daemons' lock without waiting: absent once it is held (in `held`, with this pid
// written into the file), else why it is not. A second daemon started beside a running one (by a
// launchd that lost track of the first) must leave at once, before it touches fans or socket.
std::optional<std::string> takeLock(FileDescriptor& held) {
  auto path = SystemPaths::system(HelperConstants::lockPath);
  try {
    NewFolders::make(path.parent_path(), 0755);
  } catch (const std::system_error&) {
    // Said by the open below.
  }
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fmt::format("cannot open {}: {}", path.string(), std::strerror(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fmt::format("cannot lock {}: {}", path.string(), std::strerror(errno));
    char pid[32] = {};
    ssize_t got = ::pread(fd.get(), pid, sizeof pid - 1, 0);
    std::string holder = got > 0 ? std::string(pid, static_cast<size_t>(got)) : std::string("?");
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    return fmt::format("another ostrel-helper is running (pid {})", holder);
  }
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
    // The lock is what counts; the pid is only for the message of a second daemon.
  }
  held = std::move(fd);
  return std::nullopt;
}

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = std::min(limit.rlim_max, wantedDescriptors);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The self-update check on its timer (first after 5 s, then every 30 s), on a thread of its own:
// it walks, reads and runs what lies at the source, which may wait on a file system or on the
// candidate's answer to --print-version, and the loop that answers callers and drives the fans
// never waits on that. What it found is handed to the loop, which logs it and stops the daemon
// after an update. The thread is never joined: the daemon ends with _exit, whatever a check waits
// on, and a replaced program is swapped in whole by a rename.
class SelfUpdate {
 public:
  SelfUpdate(boost::asio::io_context& main, Controller& controller, const std::string& source,
             const std::string& installed, const std::string& team)
      : checks_(std::make_shared<Checks>(source, [source, installed, team] {
          return HelperSelfUpdate::update(source, installed, team, std::string(OstrelVersion::string));
        })) {
    Checks* checks = checks_.get();
    checks->timer.emplace(checks->context, firstUpdateCheck, updateCheckPeriod, [checks, &main, &controller] {
      checks->busy = true;
      auto result = checks->check.run();
      if (result.note) {
        boost::asio::post(main, [result, &controller] {
          if (result.updated) stop(controller, *result.note);
          HelperLog::log(*result.note);
        });
      }
      checks->busy = false;
    });
    LooseThreads::start([checks = checks_] { checks->context.run(); });
  }

  // Runs `then` on the main loop after what a check found has been handed to it: once the check
  // under way has ended, or soon when none is. An update replaces the installed program before its
  // check ends, and the daemon's watch on its program sees that first: the update's own word
  // ("updated itself to …") is the one that stops the daemon.
  void afterCheck(boost::asio::io_context& main, std::function<void()> then) {
    if (!checks_->busy) {
      boost::asio::post(main, std::move(then));
      return;
    }
    boost::asio::post(checks_->context, [&main, then = std::move(then)] { boost::asio::post(main, then); });
  }

 private:
  struct Checks {
    Checks(const std::string& source, SelfUpdateCheck::Update update) : check(source, std::move(update)) {}
    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> running{context.get_executor()};
    std::atomic<bool> busy = false;
    SelfUpdateCheck check;
    std::optional<RepeatingTimer> timer;
  };
  std::shared_ptr<Checks> checks_;
};

}  // namespace

Arguments parse(const std::vector<std::string>& argv) {
  Arguments arguments;
  if (!argv.empty()) arguments.installed = argv.front();
  arguments.callerChecks = argv.size() == 2 && argv[1] == CheckProcess::checksArgument;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--print-version") arguments.printVersion = true;
    if (argv[i] == "--source" && i + 1 < argv.size() && !arguments.source) arguments.source = argv[i + 1];
  }
  return arguments;
}

int run(const std::vector<std::string>& argv) {
  Arguments arguments = parse(argv);
  if (arguments.callerChecks) CheckProcess::serve(3);
  if (arguments.printVersion) {
    std::cout << OstrelVersion::string << std::endl;
    return 0;
  }
  if (::getuid() != 0) {
    HelperLog::log("must run as root (installed from Ostrel's Fans page)");
    return 1;
  }
  HelperLog::keepPrivate();
  FileDescriptor lock;
  if (auto refusal = takeLock(lock)) {
    HelperLog::log(*refusal + "; exiting");
    return 1;
  }
  heldLock = lock.get();
  raiseDescriptorLimit();

  boost::asio::io_context main;
  // The signals are taken over before any fan can leave automatic control, so none of them can
  // end the process without handing the fans back.
  boost::asio::signal_set signals(main, SIGTERM, SIGINT, SIGHUP);
  std::signal(SIGPIPE, SIG_IGN);

  // Building the controller walks every key of the machine, which a damaged or lying SMC can make
  // long. Told to stop meanwhile, the daemon must stop at once, not after the walk: the loop waits
  // for the signals on a thread of its own until the controller stands, and a signal asks the walk
  // to stop.
  std::stop_source stopping;
  int caught = 0;
  signals.async_wait([&caught, &stopping](const boost::system::error_code& error, int signal) {
    if (error) return;
    caught = signal;
    stopping.request_stop();
  });
  std::unique_ptr<Controller> controller;
  std::optional<std::string> failure;
  {
    std::thread waiting([&main] { main.run(); });
    try {
      controller = std::make_unique<Controller>(FanWriter::Sleeper{}, stopping.get_token());
    } catch (const Sampler::Stopped&) {
      // `caught` says which signal.
    } catch (const std::exception& error) {
      failure = error.what();
    }
    main.stop();
    waiting.join();
  }
  // A signal that comes from here on waits in the set for the wait below.
  signals.cancel();
  main.restart();
  if (caught != 0) {
    if (controller) stop(*controller, "signal " + std::to_string(caught));
    HelperLog::log(fmt::format("signal {} during sensor discovery; exiting", caught));
    return 0;
  }
  if (failure) {
    HelperLog::log("cannot open SMC: " + *failure);
    return 1;
  }
  controller->start();

  signals.async_wait([&controller](const boost::system::error_code& error, int signal) {
    if (!error) stop(*controller, "signal " + std::to_string(signal));
  });

  std::optional<SelfUpdate> selfUpdate;
  if (arguments.source) {
    if (auto team = CodeSignature::teamIdentifier()) {
      selfUpdate.emplace(main, *controller, *arguments.source, arguments.installed, *team);
    }
  }

  std::optional<FileWatch> watch;
  std::optional<boost::asio::posix::stream_descriptor> watchEvents;
  std::function<void(const boost::system::error_code&)> onWatchEvent =
      [&](const boost::system::error_code& error) {
        if (error) return;
        if (watch->changed()) {
          auto replaced = [&controller] { stop(*controller, "executable replaced (update)"); };
          if (selfUpdate) selfUpdate->afterCheck(main, replaced);
          else replaced();
        }
        watchEvents->async_wait(boost::asio::posix::stream_descriptor::wait_read, onWatchEvent);
      };
  std::error_code pathError;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", pathError);
  if (pathError) executable = arguments.installed;
  if (!executable.empty() && (watch = FileWatch::open(executable))) {
    watchEvents.emplace(main, ::dup(watch->fd()));
    watchEvents->async_wait(boost::asio::posix::stream_descriptor::wait_read, onWatchEvent);
  }


  Service service(*controller);
  auto socketPath = SystemPaths::system(HelperConstants::socketPath);
  // The callers' checks run in a child process of the daemon's own program, so that the daemon's
  // process ends at once when it stops, whatever a check waits on (CheckProcess).
  Listener listener(main, service, socketPath, [] { return HelperConstants::clientRequirement(); }, {},
                    [](CallerChecks::Told told) {
                      return std::make_unique<CheckProcess>("/proc/self/exe", std::move(told));
                    });
  // Every running app hears at once that the failsafe began or ended, not at its next question.
  controller->onHoldChange(
      [&main, &listener](bool held) { boost::asio::post(main, [&listener, held] { listener.tellHold(held); }); });
  try {
    listener.start();
    servedSocket = socketPath;
    servingListener = &listener;
  } catch (const std::system_error& error) {
    stop(*controller, std::string("cannot listen: ") + error.what());
  }
  if (!CodeSignature::teamIdentifier()) HelperLog::log("not signed: every caller will be refused");

  main.run();
  stop(*controller, "main loop ended");
}

}  // namespace ostrel::Daemon
