#!/usr/bin/env bash
# Every script of scripts/ explains itself: with --help it prints its usage on standard output and
# ends with 0, and installs, configures and builds nothing; so do the parts the others source. The programs it would use for that
# (cmake, ninja, dpkg-query, apt-get, sudo, clang) are stand-ins here that note each call, and
# the build folder it would make must stay absent.
#
#   HelpTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
mkdir -p "$work/bin"
for tool in cmake ninja dpkg-query apt-get sudo clang clang++; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH" OSTREL_BUILD_DIR="$work/build" OSTREL_BENCH_DIR="$work/build"

scripts=(app-tree.bash benchmark build check-user-paths demo-home fuzz install install-deps prefix-owners.bash run test uninstall)
listed=$(cd "$top/scripts" && find . -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort | tr '\n' ' ')
[[ "$listed" == "${scripts[*]} " ]] || fail "the scripts are now: $listed; this test knows: ${scripts[*]}"
for script in "${scripts[@]}"; do
  rm -f "$work/calls"
  "$top/scripts/$script" --help >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 0 ]] || fail "scripts/$script --help ended with $status"
  [[ "$(head -n 1 "$work/out")" == "usage: scripts/$script"* ]] ||
    fail "scripts/$script --help did not print its usage first on standard output: $(head -n 1 "$work/out")"
  [[ $(wc -l <"$work/out") -ge 2 ]] || fail "scripts/$script --help says no more than its usage line"
  [[ ! -s "$work/err" ]] || fail "scripts/$script --help wrote to standard error: $(cat "$work/err")"
  [[ ! -e "$work/calls" ]] || fail "scripts/$script --help ran: $(cat "$work/calls")"
  [[ ! -e "$work/build" ]] || fail "scripts/$script --help made $work/build"
  while IFS= read -r line; do
    ((${#line} <= 100)) || fail "scripts/$script --help has a line over 100 characters: $line"
  done <"$work/out"
done
# A pass the test script does not know is refused on standard error, with status 2.
"$top/scripts/test" --nonsense >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 2 && ! -s "$work/out" ]] && grep -q "unknown pass" "$work/err" ||
  fail "scripts/test --nonsense: status $status, output \"$(cat "$work/out")\", error \"$(cat "$work/err")\""
[[ ! -e "$work/calls" ]] || fail "scripts/test --nonsense ran: $(cat "$work/calls")"
finish "every script explains itself"
