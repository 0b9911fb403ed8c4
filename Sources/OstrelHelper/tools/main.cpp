// ostrel-helper: the privileged fan daemon (see OstrelHelper/Daemon.h).
#include "OstrelHelper/Daemon.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  return ostrel::Daemon::run(std::vector<std::string>(argv, argv + argc));
}
