#!/usr/bin/env bash
# What the installed programs hold (cmake/OstrelLeanPrograms.cmake), over a small project of its
# own built as scripts/install builds (optimised, with line tables): every program loses the
# functions nothing calls; a deliverable also loses its debug information, at its link, before its
# POST_BUILD step (where the real build signs it: a stand-in appends a mark that must stay the
# file's end); a Debug build keeps everything.
#
#   LeanProgramsTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
mkdir -p "$work/project"
cat >"$work/project/main.cpp" <<'SOURCE'
int neverCalledAnywhere(int x) { return x * 7 + 3; }
int main() { return 0; }
SOURCE
cat >"$work/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(LeanProbe CXX)
find_program(lld ld.lld)  # the linker the project's build takes where there is one
if(lld)
  add_link_options(-fuse-ld=lld)
endif()
include("$top/cmake/OstrelLeanPrograms.cmake")
ostrel_lean_programs()
add_executable(kept main.cpp)
add_executable(shipped main.cpp)
ostrel_deliverable(shipped)
add_custom_command(TARGET shipped POST_BUILD COMMAND printf SIGNED >>\$<TARGET_FILE:shipped>)
PROJECT

# build <tree> <cmake option>...
build() {
  local tree=$1
  shift
  cmake -S "$work/project" -B "$tree" -G Ninja "$@" >"$work/log" 2>&1 && cmake --build "$tree" >>"$work/log" 2>&1 ||
    fail "the probe project did not build ($*): $(cat "$work/log")"
}
has_debug() { readelf -S --wide "$1" | grep -q ' \.debug_line '; }
has_function() { nm "$1" | grep -q neverCalledAnywhere; }

build "$work/optimised" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
for program in kept shipped; do
  ! has_function "$work/optimised/$program" || fail "the optimised $program holds a function nothing calls"
done
! has_debug "$work/optimised/shipped" || fail "the optimised deliverable holds debug information"
has_debug "$work/optimised/kept" || fail "a program the install does not carry lost its debug information"
[[ "$(tail -c 6 "$work/optimised/shipped")" == SIGNED ]] ||
  fail "the deliverable was changed after its POST_BUILD step (a signature there would no longer hold)"

build "$work/debug" -DCMAKE_BUILD_TYPE=Debug
has_debug "$work/debug/shipped" || fail "the Debug deliverable lost its debug information"
has_function "$work/debug/shipped" || fail "the Debug deliverable lost a function"
finish "optimised programs hold only what they use, and deliverables no debug information, stripped before signing"
