#!/usr/bin/env bash
# Ctrl+C ends scripts/test at once: the pass that runs stops, the next pass does not start, no
# empty list of failing sources is printed, and the script says it was stopped and ends with 130.
# It runs on a copy of the scripts (so no build folder of the checkout is touched), with stand-ins
# on PATH: a dpkg-query that finds every package installed, and a cmake that, the first time,
# notes that it started and waits, ending with a status of its own on SIGINT as ninja and ctest
# do; any later call is noted too. The whole process group gets the SIGINT, as from a terminal.
#
#   InterruptTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
mkdir -p "$work/bin" "$work/checkout"
cp -r "$top/scripts" "$work/checkout/"
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
shift 2
for package in "$@"; do echo "$package installed"; done
STANDIN
cat >"$work/bin/cmake" <<STANDIN
#!/usr/bin/env bash
echo "cmake \$*" >>"$work/calls"
[[ -e "$work/started" ]] && exit 1
trap 'exit 2' INT
touch "$work/started"
while :; do sleep 1; done
STANDIN
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH"

# Job control gives the run a process group of its own in which SIGINT is not ignored.
set -m
"$work/checkout/scripts/test" --includes --asan >"$work/out" 2>&1 &
run=$!
set +m
# Generous: the stand-ins start at once, even on a loaded machine.
for ((i = 0; i < 1200; i++)); do
  [[ -e "$work/started" ]] && break
  sleep 0.1
done
[[ -e "$work/started" ]] || fail "the first pass never reached its build"
kill -INT -- "-$run"
wait "$run"
status=$?
output=$(cat "$work/out")

((status == 130)) || fail "the status was $status, not 130"
[[ "$output" == *"stopped by Ctrl+C"* ]] || fail "it did not say it was stopped: $output"
[[ "$(wc -l <"$work/calls")" -eq 1 ]] || fail "the build went on after Ctrl+C: $(cat "$work/calls")"
[[ "$output" != *"AddressSanitizer"* ]] || fail "the next pass started: $output"
[[ "$output" != *"do not compile on their own"* ]] || fail "a list of failing sources was printed: $output"
[[ "$output" != *"failed:"* ]] || fail "the run was reported as failed passes: $output"
finish "Ctrl+C stops scripts/test at once, says so and ends with 130"
