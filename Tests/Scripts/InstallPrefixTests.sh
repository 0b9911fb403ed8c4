#!/usr/bin/env bash
# The install's prefix when none is given (cmake/OstrelInstallPrefix.cmake): a user's install goes
# to ~/.local, root's to /usr/local, also after the tree is configured again; a prefix given at
# configure time or to "cmake --install --prefix" is used as given, /usr/local included. A small
# project of its own, which installs nothing, says which prefix its install chose; `id` is a
# stand-in that answers the uid in $work/uid.
#
#   InstallPrefixTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
mkdir -p "$work/bin" "$work/project" "$work/home"
printf '#!/bin/sh\ncat "%s/uid"\n' "$work" >"$work/bin/id"
chmod +x "$work/bin/id"
export PATH="$work/bin:$PATH" HOME="$work/home"
cat >"$work/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(PrefixProbe NONE)
include("$top/cmake/OstrelInstallPrefix.cmake")
ostrel_install_prefix()
install(CODE [[message(STATUS "prefix: \${CMAKE_INSTALL_PREFIX}")]])
PROJECT

# chosen <uid> <cmake --install argument>...: the prefix the install chose.
chosen() {
  echo "$1" >"$work/uid"
  shift
  cmake --install "$work/tree" "$@" 2>&1 | sed -n 's/^-- prefix: //p'
}
# expect <what> <prefix> <uid> [<cmake --install argument>...]
expect() {
  local what=$1 wanted=$2 got
  shift 2
  got=$(chosen "$@")
  [[ "$got" == "$wanted" ]] || fail "$what: the install chose \"$got\", not $wanted"
}

cmake -S "$work/project" -B "$work/tree" >/dev/null 2>&1 || fail "the probe project did not configure"
expect "a user, nothing given" "$HOME/.local" 1000
expect "root, nothing given" /usr/local 0
expect "a user giving /usr/local" /usr/local 1000 --prefix /usr/local
expect "a user giving another prefix" "$work/elsewhere" 1000 --prefix "$work/elsewhere"
cmake -S "$work/project" -B "$work/tree" -DSOMETHING=1 >/dev/null 2>&1 || fail "the probe project did not configure again"
expect "a user, nothing given, configured again" "$HOME/.local" 1000
expect "root, nothing given, configured again" /usr/local 0

rm -rf "$work/tree"
cmake -S "$work/project" -B "$work/tree" -DCMAKE_INSTALL_PREFIX=/usr/local >/dev/null 2>&1 || fail "configuring with a prefix"
expect "a user, /usr/local given at configure time" /usr/local 1000
cmake -S "$work/project" -B "$work/tree" >/dev/null 2>&1 || fail "configuring again with a prefix"
expect "a user, /usr/local given at the first configure" /usr/local 1000

finish "the install's prefix is the one given, else the account's"
