#include "OstrelApp/Widgets/Shell/SingleInstance.h"

#include "PrivateBus.h"
#include "QtEnvironment.h"
#include "Support/TempHome.h"

#include <QLockFile>
#include <QSignalSpy>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace ostrel {
namespace {

const QStringList secondLaunch{"Ostrel", "--main", "--page", "fans"};

// The two ways a session has one application: its bus name, or, without a bus, the lock folder.
// Either way the second launch is refused, its request reaches the first, and once the first is
// gone the next launch may claim the session.
void exerciseTwoLaunches(const std::function<QDBusConnection(int)>& bus,
                         const std::filesystem::path& folder) {
  auto first = std::make_unique<SingleInstance>(bus(1), folder);
  ASSERT_TRUE(first->claim());
  EXPECT_TRUE(first->claim());  // claiming again keeps the claim
  QSignalSpy asked(first.get(), &SingleInstance::activated);

  SingleInstance second(bus(2), folder);
  EXPECT_FALSE(second.claim());
  EXPECT_TRUE(second.activateRunning(secondLaunch));
  ASSERT_TRUE(testing::runUntil([&] { return asked.count() == 1; }));
  EXPECT_EQ(asked.at(0).at(0).toStringList(), secondLaunch);

  first.reset();
  SingleInstance third(bus(3), folder);
  EXPECT_TRUE(third.claim());
  SingleInstance fourth(bus(4), folder);
  EXPECT_FALSE(fourth.claim());
}

TEST(SingleInstance, OnTheSessionBusTheNameIsTheClaim) {
  testing::PrivateBus bus;
  testing::TempHome home;
  exerciseTwoLaunches([&](int n) { return bus.connect(QString("launch-%1").arg(n)); }, home.path() / "lock");
  // The lock folder is not used while a bus runs.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "lock" / "app.lock"));
}

TEST(SingleInstance, WithoutABusALockFileIsTheClaim) {
  testing::TempHome home;
  exerciseTwoLaunches([](int) { return testing::PrivateBus::none(); }, home.path() / "lock");
  QDBusConnection::disconnectFromBus("ostrel-no-bus");
}

TEST(SingleInstance, AnApplicationThatEndedLeavesNoClaimBehind) {
  testing::TempHome home;
  auto folder = home.path() / "lock";
  {
    SingleInstance ended(testing::PrivateBus::none(), folder);
    ASSERT_TRUE(ended.claim());
  }
  SingleInstance next(testing::PrivateBus::none(), folder);
  EXPECT_TRUE(next.claim());
  // With no one listening any more, a request goes unanswered instead of hanging.
  SingleInstance late(testing::PrivateBus::none(), home.path() / "elsewhere");
  EXPECT_FALSE(late.activateRunning(secondLaunch, 2000));
  QDBusConnection::disconnectFromBus("ostrel-no-bus");
}

// A crash leaves the lock file behind; the next launch takes it over, since its process is gone.
TEST(SingleInstance, ALockLeftByACrashedApplicationIsTakenOver) {
  testing::TempHome home;
  auto folder = home.path() / "lock";
  std::filesystem::create_directories(folder);
  pid_t child = fork();
  if (child == 0) {
    QLockFile lock(QString::fromStdString((folder / "app.lock").string()));
    lock.setStaleLockTime(0);
    _exit(lock.tryLock(0) ? 0 : 1);  // ends without unlocking, as a crash would
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(folder / "app.lock"));
  SingleInstance next(testing::PrivateBus::none(), folder);
  EXPECT_TRUE(next.claim());
  QDBusConnection::disconnectFromBus("ostrel-no-bus");
}

}  // namespace
}  // namespace ostrel
