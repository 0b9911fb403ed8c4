// The idle benchmark's yardstick: a plain Qt window whose one label shows the time, set anew every
// second. ostrel-idle-app runs it beside each case, in the same minute and on the same display, so
// the application's idle cost is read against what any Qt program that shows something changing
// costs on this machine at this moment.

#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel clock;
  clock.setMinimumWidth(200);
  clock.setAlignment(Qt::AlignCenter);
  const auto show = [&clock] { clock.setText(QTime::currentTime().toString("HH:mm:ss")); };
  show();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &clock, show);
  timer.start(1000);
  clock.show();
  return QApplication::exec();
}
