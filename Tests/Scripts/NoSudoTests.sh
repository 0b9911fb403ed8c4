#!/usr/bin/env bash
# scripts/install-deps run by an ordinary user on a system without sudo, with a package missing:
# it installs nothing and says, in a sentence, to run it as root or as a user who may use sudo,
# rather than failing on a command that does not exist. The PATH holds only what the script needs:
# bash and its tools, a dpkg-query that knows no package, an id that says the user is not root,
# and an apt-get that notes any call.
#
#   NoSudoTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
bin=$work/bin
mkdir -p "$bin"
for tool in bash dirname grep cat; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
printf '#!%s\necho "dpkg-query: no packages found" >&2\n' "$(command -v bash)" >"$bin/dpkg-query"
printf '#!%s\necho 1000\n' "$(command -v bash)" >"$bin/id"
printf '#!%s\necho "apt-get $*" >>"%s"\n' "$(command -v bash)" "$work/calls" >"$bin/apt-get"
chmod +x "$bin"/*
[[ ! -e "$bin/sudo" ]] || fail "the test's PATH holds sudo"

output=$(PATH=$bin "$(command -v bash)" "$top/scripts/install-deps" 2>&1)
status=$?
((status != 0)) || fail "install-deps succeeded without installing anything"
[[ "$output" == *"run scripts/install-deps as root, or as a user who may use sudo"* ]] ||
  fail "install-deps did not say how to run it; it said: $output"
[[ "$output" != *"command not found"* ]] || fail "install-deps ran a command that is not there: $output"
[[ ! -e "$work/calls" ]] || fail "apt-get was called: $(cat "$work/calls")"
finish "without sudo, install-deps says to run it as root or as a user who may use sudo"
