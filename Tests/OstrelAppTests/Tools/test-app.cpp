// A program standing for one of the user's own, for the quit and restart tests: it runs until it
// is ended. Named "Stubborn" (as the executable of a Stubborn.app), or started with
// "--ignore-term", it ignores SIGTERM the way a program busy with a save dialog does.

#include <signal.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const std::string self = argc > 0 ? argv[0] : "";
  const bool stubborn =
      self.find("Stubborn") != std::string::npos || (argc > 1 && std::string(argv[1]) == "--ignore-term");
  if (stubborn) ::signal(SIGTERM, SIG_IGN);
  for (;;) ::pause();
}
