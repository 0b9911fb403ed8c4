# Sourced by the install's tests after ScriptTest.bash: a small project of their own that runs the
# install's first and last steps (Sources/OstrelApp/Install) around a program at the application's
# place, a description and a tool, configured in $work/tree; and root's files that links planted
# by another account lead to, to see that nothing changed there.
#
#   probe_install <prefix> [<cmake --install argument>...]: installs the probe into the prefix;
#     the output goes to $work/out
#   outside_state: a listing of $outside (names, modes, sizes, times) and what its files hold
#   listing <folder>: every path below the folder with its type, owner and mode
#   other=4242: the ordinary account, when the test runs as root (as CI does)
#
#   The probe's program, <prefix>/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel, prints "the probe
#   runs" and touches $PROBE_MARK when that is set.
mkdir -p "$work/project" "$work/tree"
printf '<component/>\n' >"$work/project/probe.xml"
printf '#!/bin/sh\n' >"$work/project/probe-tool"
printf '#!/bin/sh\necho "the probe runs"\n[ -z "${PROBE_MARK:-}" ] || : >"$PROBE_MARK"\n' >"$work/project/Ostrel"
chmod 0755 "$work/project/probe-tool" "$work/project/Ostrel"
cat >"$work/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(InstallProbe NONE)
install(CODE [[set(OSTREL_INSTALL_FOLDERS "lib/ostrel/Ostrel.app/Contents/MacOS;bin;share/applications;share/metainfo")
set(OSTREL_PREFIX_OWNERS "$top/scripts/prefix-owners.bash")
set(OSTREL_INSTALL_TREE "$work/tree")]])
install(SCRIPT "$top/Sources/OstrelApp/Install/BeginInstall.cmake")
install(PROGRAMS Ostrel DESTINATION lib/ostrel/Ostrel.app/Contents/MacOS)
install(FILES probe.xml DESTINATION share/metainfo)
install(PROGRAMS probe-tool DESTINATION bin)
install(CODE [[set(OSTREL_INSTALL_SOURCES "$top/Sources/OstrelApp/Install")
set(OSTREL_UNINSTALL "$top/scripts/uninstall")]])
install(SCRIPT "$top/Sources/OstrelApp/Install/FinishInstall.cmake")
PROJECT
cmake -S "$work/project" -B "$work/tree" >"$work/configure.log" 2>&1 ||
  fail "the probe project did not configure: $(cat "$work/configure.log")"

probe_install() {
  local prefix=$1
  shift
  cmake --install "$work/tree" --prefix "$prefix" "$@" >"$work/out" 2>&1
}

# Root's files: a secret only root reads, root's log with the probe tool's time (which CMake would
# take for that program installed already), and a folder only root may enter.
outside=$work/outside
mkdir -p "$outside/root-only"
printf 'root only.\n' >"$outside/secret"
printf 'a log line\n' >"$outside/log"
printf 'kept\n' >"$outside/root-only/kept"
chmod 0600 "$outside/secret" "$outside/log"
chmod 0700 "$outside/root-only"
touch -r "$work/project/probe-tool" "$outside/log"
outside_state() { (cd "$outside" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec cat {} +); }
outside_before=$(outside_state)
listing() { (cd "$1" && find . -printf '%p %y %u %m\n' | sort); }
other=4242
