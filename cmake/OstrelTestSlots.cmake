# Run by CTest after a test program has listed its tests (see ostrel_tests): gives each test the
# kind of slot it needs when CTest is handed a resource file (scripts/test does so).
#
#   cores  a test that keeps a processor busy: scripts/test offers as many as the machine has
#   waits  a test that spends its time waiting on other programs it starts (the application
#          drawing a page after its delay, the daemon's timers under our launchctl, a real
#          browser): these run beside the others, so a two-core machine is not left idle while
#          they wait
#
# Without a resource file (a developer's plain ctest) CTest ignores these groups.
#
# Expects ostrel_slot_tests: the names the program listed (or the tests a folder added itself).
set(ostrel_waiting_suites
  ApplicationRun            # starts the built application and waits for its window or preview
  HelperEndToEnd            # installs the daemon under our launchctl and waits on its timers
  FansEndToEnd              # the same daemon, driven through the helper client
  DesktopSession            # the built application on an X server beside the daemon, driven over AT-SPI
  SystemDomainTest          # our launchctl keeping a job running
  UserDomainTest
  DeveloperHome             # runs the built doctor against a home and waits for its report
  RealChromium              # starts Chromium and waits for its DevTools endpoint and pages
  BrowserPagesWithChromium
  HostileSettings           # the built application started with each hostile settings file
  HostilePages
  Install)                  # installs the built tree and runs the installed application (Tests/Scripts)
list(JOIN ostrel_waiting_suites "|" ostrel_waiting_alternatives)
foreach(ostrel_test IN LISTS ostrel_slot_tests)
  # A suite's name, after an instantiation's prefix ("EachForm/HostileSettings.Case/Param").
  if(ostrel_test MATCHES "^([^./]+/)?(${ostrel_waiting_alternatives})\\.")
    set_tests_properties("${ostrel_test}" PROPERTIES RESOURCE_GROUPS "waits:1")
  else()
    set_tests_properties("${ostrel_test}" PROPERTIES RESOURCE_GROUPS "cores:1")
  endif()
  # The browser pages driven against a real Chromium wait for the browser through several steps,
  # each with a hang guard of minutes (HeadlessChromium::patience), and ask again when a loaded
  # machine kept the browser from answering in the product's own time: more than the five minutes
  # scripts/test gives a test by default, which would end it while it still makes progress.
  if(ostrel_test MATCHES "^BrowserPagesWithChromium\\.")
    set_tests_properties("${ostrel_test}" PROPERTIES TIMEOUT 1800)
  endif()
endforeach()
