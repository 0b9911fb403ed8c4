#!/usr/bin/env bash
# On a machine and a tree where nothing changed, scripts/run and scripts/install start at once:
# scripts/install-deps asks dpkg once about every package and installs nothing that is installed,
# and scripts/build configures a tree only when it is new or its options changed. dpkg-query,
# apt-get and cmake are stand-ins here that note each call (and sudo runs what it is given).
#
#   UnchangedTreeTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
mkdir -p "$work/bin"
calls=$work/calls
# dpkg-query -W -f=<format> <package>...: every package installed, except those in $work/absent,
# which dpkg does not know, and those "<package> <status>" in $work/states gives another state.
cat >"$work/bin/dpkg-query" <<STANDIN
#!/usr/bin/env bash
echo "dpkg-query \$*" >>"$calls"
shift 2
for package in "\$@"; do
  if grep -qx "\$package" "$work/absent" 2>/dev/null; then
    echo "dpkg-query: no packages found matching \$package" >&2
  else
    state=\$(awk -v p="\$package" '\$1 == p { print \$2 }' "$work/states" 2>/dev/null)
    echo "\$package \${state:-installed}"
  fi
done
STANDIN
# cmake -S <top> -B <tree> ... makes the tree's build.ninja; cmake --build does nothing.
cat >"$work/bin/cmake" <<STANDIN
#!/usr/bin/env bash
echo "cmake \$*" >>"$calls"
[[ "\$1" == -S ]] && touch "\$4/build.ninja"
exit 0
STANDIN
printf '#!/bin/sh\necho "apt-get $*" >>"%s"\n' "$calls" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH"

# expect <what> <the calls' first two words, one call per line, in order>
expect() {
  local got
  got=$(awk '{ print $1, $2 }' "$calls" 2>/dev/null)
  [[ "$got" == "$2" ]] || fail "$1: the calls were
$(cat "$calls" 2>/dev/null)"
  rm -f "$calls"
}

"$top/scripts/install-deps" >/dev/null
expect "every package installed" "dpkg-query -W"

echo libfmt-dev >"$work/absent"
"$top/scripts/install-deps" extra-package >/dev/null
# Only the package missing is installed, the others and the one named being there.
grep -q "^apt-get install -y -qq --no-install-recommends libfmt-dev$" "$calls" ||
  fail "apt-get was not asked for libfmt-dev alone: $(cat "$calls")"
expect "one package missing" "dpkg-query -W
apt-get update
apt-get install"
rm -f "$work/absent"

# A package dpkg has configured but whose triggers have yet to run is installed; one left half
# configured or only unpacked is not.
printf '%s\n' "libfmt-dev triggers-pending" "libssl-dev triggers-awaited" >"$work/states"
"$top/scripts/install-deps" >/dev/null
expect "packages with triggers to run" "dpkg-query -W"
printf '%s\n' "libfmt-dev half-configured" "libssl-dev unpacked" "libicu-dev triggers-pending" >"$work/states"
"$top/scripts/install-deps" >/dev/null
grep -q "^apt-get install -y -qq --no-install-recommends libfmt-dev libssl-dev$" "$calls" ||
  fail "apt-get was not asked for the two packages not configured: $(cat "$calls")"
expect "packages not configured" "dpkg-query -W
apt-get update
apt-get install"
rm -f "$work/states"

export OSTREL_BUILD_DIR=$work/tree
mkdir -p "$OSTREL_BUILD_DIR"
"$top/scripts/build" -DCMAKE_BUILD_TYPE=Release -DA=1
expect "a new tree" "cmake -S
cmake --build"
"$top/scripts/build" -DCMAKE_BUILD_TYPE=Release -DA=1
expect "the same options again" "cmake --build"
"$top/scripts/build" -DCMAKE_BUILD_TYPE=Release -DA=2
expect "another option" "cmake -S
cmake --build"
rm "$OSTREL_BUILD_DIR/build.ninja"
"$top/scripts/build" -DCMAKE_BUILD_TYPE=Release -DA=2
expect "a tree without its build file" "cmake -S
cmake --build"
finish "nothing is installed or configured again when nothing changed"
