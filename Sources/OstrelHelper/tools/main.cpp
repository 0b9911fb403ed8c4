// ostrel-helper: the privileged fan daemon (see OstrelHelper/Daemon.h).
//
//   ostrel-helper --uninstall   removes the installed helper as Settings' Uninstall does: asks for
//                               the administrator's password (none when run by root), stops the
//                               daemon, which hands the fans back to automatic control, and
//                               removes its files. Says why on standard error and ends with 1
//                               when it could not. The copy root installed stays runnable after
//                               the application is gone, so an uninstall of the application names
//                               this command when the helper outlives it.
#include "OstrelHelper/Daemon.h"
#include "OstrelKit/Helper/HelperInstaller.h"

#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--uninstall") {
    try {
      ostrel::HelperInstaller::uninstall();
      return 0;
    } catch (const std::exception& error) {
      std::cerr << error.what() << std::endl;
      return 1;
    }
  }
  return ostrel::Daemon::run(std::vector<std::string>(argv, argv + argc));
}
