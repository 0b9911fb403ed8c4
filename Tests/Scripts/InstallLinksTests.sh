#!/usr/bin/env bash
# The install writes nothing through a link planted in its prefix: a small project of its own runs
# the install's first and last steps (Sources/OstrelApp/Install) around a file and a program. Links
# planted at the manifest's name and at an installed program whose target CMake finds up to date
# change nothing outside the prefix; a prefix where a folder on the way belongs to another account
# (as root, as CI runs, that account is made with chown; otherwise that case is said to be
# skipped) or may be written by others is refused with a sentence, by the install and by
# scripts/install before it builds anything.
#
#   InstallLinksTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
mkdir -p "$work/project" "$work/home"
real=$(realpath -e -- "$work")
export HOME="$work/home"
printf '<component/>\n' >"$work/project/probe.xml"
printf '#!/bin/sh\n' >"$work/project/probe-tool"
chmod 0755 "$work/project/probe-tool"
cat >"$work/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(InstallProbe NONE)
install(CODE [[set(OSTREL_INSTALL_FOLDERS "bin;share/metainfo")
set(OSTREL_PREFIX_OWNERS "$top/scripts/prefix-owners.bash")]])
install(SCRIPT "$top/Sources/OstrelApp/Install/BeginInstall.cmake")
install(FILES probe.xml DESTINATION share/metainfo)
install(PROGRAMS probe-tool DESTINATION bin)
install(CODE [[set(OSTREL_INSTALL_SOURCES "$top/Sources/OstrelApp/Install")
set(OSTREL_INSTALL_WORK "$work/tree/install")
set(OSTREL_UNINSTALL "$top/scripts/uninstall")]])
install(SCRIPT "$top/Sources/OstrelApp/Install/FinishInstall.cmake")
PROJECT
cmake -S "$work/project" -B "$work/tree" >"$work/configure.log" 2>&1 ||
  fail "the probe project did not configure: $(cat "$work/configure.log")"
mkdir -p "$work/tree/install"

# Root's files, which the planted links lead to: a secret only root reads, and root's log with the
# installed program's time, which CMake takes for that program installed already.
outside=$work/outside
mkdir -p "$outside"
printf 'secret\n' >"$outside/secret"
printf 'a log line\n' >"$outside/log"
chmod 0600 "$outside/secret" "$outside/log"
touch -r "$work/project/probe-tool" "$outside/log"
state() { (cd "$outside" && stat -c '%n %a %s %Y' -- * && cat -- *); }
outside_before=$(state)

# plant <prefix>: the links an account that owns <prefix> puts where the install writes.
plant() {
  mkdir -p "$1/lib/ostrel" "$1/bin"
  ln -sfn "$outside/secret" "$1/lib/ostrel/install-manifest.txt"
  ln -sfn "$outside/log" "$1/bin/probe-tool"
}
listing() { (cd "$1" && find . -printf '%p %y %u %m\n' | sort); }

# Another account's prefix and a folder all may write: refused, saying which folder, nothing
# written, by the install and by scripts/install, which builds nothing first (its tools are
# stand-ins that note each call).
mkdir -p "$work/bin"
for tool in cmake ninja dpkg-query apt-get sudo clang clang++; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
cases=()
if (($(id -u) == 0)); then
  mkdir -p "$work/alice"
  plant "$work/alice/.local"
  chown -R -h 4242 "$work/alice"
  cases+=("$work/alice/.local|$real/alice/.local belongs to uid 4242, not to root")
else
  echo "not root: the case of another account's prefix is skipped" >&2
fi
mkdir -p "$work/shared"
chmod 0777 "$work/shared"
plant "$work/shared/prefix"
cases+=("$work/shared/prefix|$real/shared can be written by other accounts (mode 777)")
for row in "${cases[@]}"; do
  prefix=${row%%|*}
  said=${row#*|}
  prefix_before=$(listing "$prefix")
  cmake --install "$work/tree" --prefix "$prefix" >"$work/out" 2>&1 && fail "$prefix: the install went ahead"
  tr -s ' \n' ' ' <"$work/out" | grep -qF "Ostrel is not installed in $prefix: $said, and an install writes only" ||
    fail "$prefix: the install's refusal said: $(cat "$work/out")"
  [[ "$(listing "$prefix")" == "$prefix_before" ]] || fail "$prefix: the refused install changed the prefix:
$(diff <(echo "$prefix_before") <(listing "$prefix"))"
  [[ "$(state)" == "$outside_before" ]] || fail "$prefix: the refused install changed what the links lead to"

  rm -f "$work/calls"
  PATH="$work/bin:$PATH" OSTREL_BUILD_DIR="$work/build" "$top/scripts/install" --prefix "$prefix" \
    >"$work/out" 2>"$work/err" && fail "$prefix: scripts/install went ahead"
  grep -qF "scripts/install: $said: nothing installed" "$work/err" ||
    fail "$prefix: scripts/install's refusal said: $(cat "$work/err")"
  [[ ! -e "$work/calls" && ! -e "$work/build" ]] || fail "$prefix: scripts/install built before refusing"
done

# In a prefix of the installing account's own, its links are replaced, not written through: the
# manifest and the program are files of the install's, and what the links led to is as it was.
prefix=$work/own
plant "$prefix"
cmake --install "$work/tree" --prefix "$prefix" >"$work/out" 2>&1 || fail "the install into $prefix: $(cat "$work/out")"
[[ "$(state)" == "$outside_before" ]] || fail "the install wrote through a link:
$(diff <(echo "$outside_before") <(state))"
manifest=$prefix/lib/ostrel/install-manifest.txt
[[ -f "$manifest" && ! -L "$manifest" && "$(stat -c %a "$manifest")" == 644 ]] &&
  grep -qx "file $prefix/bin/probe-tool" "$manifest" || fail "the manifest is not the install's own: $(ls -l "$manifest")"
[[ -f "$prefix/bin/probe-tool" && ! -L "$prefix/bin/probe-tool" ]] && cmp -s "$work/project/probe-tool" "$prefix/bin/probe-tool" ||
  fail "the program is not the installed one: $(ls -l "$prefix/bin/probe-tool")"
[[ ! -e "$prefix/lib/ostrel/.install-manifest.txt.new" ]] || fail "the manifest's draft is left"

finish "the install writes nothing through a planted link and refuses another account's prefix"
