#!/usr/bin/env bash
# Sourced by scripts/run and scripts/install, which build the application in one tree, build-run/
# (or $OSTREL_BUILD_DIR): its own, so that it and the tests' Debug trees do not rebuild each other,
# and one for both, so that the application installed and the one run are the same build, signed
# with the same key. Expects $top, the checkout.
#
# build_app: installs what is missing and builds the tree. It compiles as the tests' trees do:
# every core, each target's sources in groups (a unity build), line tables only; ninja's progress
# shows each step with the seconds since it started. Nothing is configured again unless the
# options changed (scripts/build), and nothing is built that is up to date.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  usage='usage: scripts/app-tree.bash --help
How scripts/run and scripts/install build the application in build-run/ (or $OSTREL_BUILD_DIR),
sourced by them; it does nothing on its own.'
  case "${1:-}" in
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
fi
export OSTREL_BUILD_DIR=${OSTREL_BUILD_DIR:-$top/build-run}
build_app() {
  "$top/scripts/install-deps"
  [[ -f "$OSTREL_BUILD_DIR/build.ninja" ]] ||
    echo "Building Ostrel in $OSTREL_BUILD_DIR on $(nproc) cores: the first build takes a while (see README), later ones only recompile what changed."
  NINJA_STATUS=${NINJA_STATUS:-"[%f/%t %es] "} "$top/scripts/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREL_BUILD_TESTS=OFF -DOSTREL_UNITY_BUILD=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
}
