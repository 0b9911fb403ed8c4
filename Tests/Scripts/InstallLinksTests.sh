#!/usr/bin/env bash
# The install writes nothing that another account can redirect: a small project of its own
# (InstallProbe.bash) runs the install's first and last steps. Each layout an ordinary account can
# make on the way to root's writes is refused with a sentence naming the folder and whose it is,
# by the install and by scripts/install before it builds anything, and changes nothing outside
# the prefix nor the prefix itself:
#   - the account's <prefix>/lib/ostrel, with Ostrel.app and the manifest's draft links to root's
#     files; its <prefix>/share, with metainfo a link to a root-only folder;
#   - a folder root owns that the account's group may write (root:<group> 2775);
#   - a prefix that is a link in the account's folder (its target root's own);
#   - a missing prefix in a folder anyone may write (sticky, as /tmp), which the account takes with
#     a link of its own just after the install looked (a stand-in of stat plants it then);
#   - the account's prefix, and a folder anyone may write without the sticky bit.
# As root (as CI runs), the ordinary account is uid 4242, made with chown; otherwise the layouts
# that need it are said to be skipped. In a prefix of the installing account's own, links and FIFOs
# at the names the install writes are replaced, never written through or waited on.
#
#   InstallLinksTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
source "$(dirname "$0")/InstallProbe.bash"
mkdir -p "$work/home"
real=$(realpath -e -- "$work")
export HOME="$work/home"

# plant <prefix>: the links an account that owns <prefix> puts where the install writes.
plant() {
  mkdir -p "$1/lib/ostrel" "$1/bin"
  ln -sfn "$outside/secret" "$1/lib/ostrel/install-manifest.txt"
  ln -sfn "$outside/secret" "$1/lib/ostrel/.install-manifest.txt.new"
  ln -sfn "$outside/log" "$1/bin/probe-tool"
}

# scripts/install's tools are stand-ins that note each call: it must build nothing before refusing.
mkdir -p "$work/bin"
for tool in cmake ninja dpkg-query apt-get sudo clang clang++; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# Each layout: "<prefix>|<what the refusal says>|<whether scripts/install is tried too>".
cases=()
mkdir -p "$work/shared"
chmod 0777 "$work/shared"
plant "$work/shared/prefix"
cases+=("$work/shared/prefix|$real/shared can be written by other accounts (mode 777)|yes")
if (($(id -u) == 0)); then
  mkdir -p "$work/alice"
  plant "$work/alice/.local"
  chown -R -h "$other" "$work/alice"
  cases+=("$work/alice/.local|$real/alice belongs to uid $other, not to root|yes")

  # A root-owned prefix whose lib/ostrel the account owns: Ostrel.app and the manifest's draft are
  # its links to root's folder and file.
  prefix=$work/lib-owned
  mkdir -p "$prefix/lib/ostrel"
  ln -s "$outside/root-only" "$prefix/lib/ostrel/Ostrel.app"
  ln -s "$outside/secret" "$prefix/lib/ostrel/.install-manifest.txt.new"
  chown -R -h "$other" "$prefix/lib/ostrel"
  cases+=("$prefix|$real/lib-owned/lib/ostrel belongs to uid $other, not to root|no")

  # The account's share, with metainfo a link to root's folder.
  prefix=$work/share-owned
  mkdir -p "$prefix/share"
  ln -s "$outside/root-only" "$prefix/share/metainfo"
  chown -R -h "$other" "$prefix/share"
  cases+=("$prefix|$real/share-owned/share belongs to uid $other, not to root|no")

  # Root's lib, which the account's group may write: it put lib/ostrel there, a link of its own.
  prefix=$work/group-writable
  mkdir -p "$prefix/lib"
  chown "0:$other" "$prefix/lib"
  chmod 2775 "$prefix/lib"
  ln -s "$outside/root-only" "$prefix/lib/ostrel"
  chown -h "$other" "$prefix/lib/ostrel"
  cases+=("$prefix|$real/group-writable/lib can be written by the group gid $other (mode 2775)|no")

  # A prefix that is the account's link, in its folder, to a folder of root's.
  mkdir -p "$work/bob"
  ln -s "$outside/root-only" "$work/bob/prefix"
  chown -R -h "$other" "$work/bob"
  cases+=("$work/bob/prefix|$real/bob belongs to uid $other, not to root|yes")
else
  echo "not root: the layouts of another account are skipped" >&2
fi
for row in "${cases[@]}"; do
  IFS='|' read -r prefix said script <<<"$row"
  prefix_before=$(listing "$prefix")
  probe_install "$prefix" && fail "$prefix: the install went ahead"
  tr -s ' \n' ' ' <"$work/out" | grep -qF "Ostrel is not installed in $prefix: $said, and an install writes only" ||
    fail "$prefix: the install's refusal said: $(cat "$work/out")"
  [[ "$(listing "$prefix")" == "$prefix_before" ]] || fail "$prefix: the refused install changed the prefix:
$(diff <(echo "$prefix_before") <(listing "$prefix"))"
  [[ "$(outside_state)" == "$outside_before" ]] || fail "$prefix: the refused install changed what the links lead to"

  [[ $script == yes ]] || continue
  rm -f "$work/calls"
  PATH="$work/bin:$PATH" OSTREL_BUILD_DIR="$work/build" "$top/scripts/install" --prefix "$prefix" \
    >"$work/out" 2>"$work/err" && fail "$prefix: scripts/install went ahead"
  grep -qF "scripts/install: $said: nothing installed" "$work/err" ||
    fail "$prefix: scripts/install's refusal said: $(cat "$work/err")"
  [[ ! -e "$work/calls" && ! -e "$work/build" ]] || fail "$prefix: scripts/install built before refusing"
done

# A missing prefix in a folder anyone may write, taken by the account with a link of its own just
# after the install looked: when stat has answered its first question about that folder, or when
# the prefix is about to be made (stand-ins of stat and mkdir plant the link then). The install
# must not write through it.
if (($(id -u) == 0)); then
  mkdir -p "$work/sticky" "$work/race-bin"
  chmod 1777 "$work/sticky"
  prefix=$work/sticky/prefix
  for tool in stat mkdir; do
    rm -f "$work/race-bin"/* "$work/planted"
    asked=$work/sticky
    [[ $tool == stat ]] || asked=$prefix
    cat >"$work/race-bin/$tool" <<STANDIN
#!/usr/bin/env bash
plant() {
  for word in "\$@"; do
    if [[ "\$word" == "$asked" && ! -e "$work/planted" ]]; then
      ln -s "$outside/root-only" "$prefix" && chown -h $other "$prefix" && : >"$work/planted"
    fi
  done
}
[[ $tool == stat ]] || plant "\$@"
$(type -P "$tool") "\$@" >"$work/answer"
status=\$?
[[ $tool != stat ]] || plant "\$@"
cat "$work/answer"
exit \$status
STANDIN
    chmod +x "$work/race-bin/$tool"
    PATH="$work/race-bin:$PATH" probe_install "$prefix" && fail "$tool: the install wrote into a prefix the account took"
    [[ -e "$work/planted" ]] || fail "$tool: the stand-in was never asked about the prefix or its folder"
    tr -s ' \n' ' ' <"$work/out" |
      grep -qF "Ostrel is not installed in $prefix: $real/sticky/prefix is a link that belongs to uid $other, not to root" ||
      fail "$tool: the refusal of the prefix the account took said: $(cat "$work/out")"
    [[ "$(outside_state)" == "$outside_before" ]] || fail "$tool: the install wrote through the link the account planted"
    rm -f "$prefix"
  done

  # Untaken, the missing prefix is made, root's and 0755, and installed into.
  probe_install "$work/sticky/untaken" || fail "the install into a missing prefix in a sticky folder: $(cat "$work/out")"
  [[ "$(stat -c '%u %a' "$work/sticky/untaken")" == "0 755" ]] ||
    fail "the prefix the install made is $(stat -c '%u %a' "$work/sticky/untaken")"
else
  echo "not root: the race for a missing prefix in a sticky folder is skipped" >&2
fi

# In a prefix of the installing account's own, its links are replaced, not written through, and a
# FIFO at the manifest's name and at its former draft's is neither waited on nor kept as the list:
# the manifest and the program are files of the install's, and what the links led to is as it was.
prefix=$work/own
plant "$prefix"
prefix_fifo=$work/own-fifo
mkdir -p "$prefix_fifo/lib/ostrel"
mkfifo "$prefix_fifo/lib/ostrel/install-manifest.txt" "$prefix_fifo/lib/ostrel/.install-manifest.txt.new"
for prefix in "$work/own" "$prefix_fifo"; do
  # A FIFO nobody opens would hold a reading or writing install for good: a bound of minutes fails
  # the test instead.
  timeout 600 cmake --install "$work/tree" --prefix "$prefix" >"$work/out" 2>&1 ||
    fail "the install into $prefix: $(cat "$work/out")"
  [[ "$(outside_state)" == "$outside_before" ]] || fail "the install wrote through a link:
$(diff <(echo "$outside_before") <(outside_state))"
  manifest=$prefix/lib/ostrel/install-manifest.txt
  [[ -f "$manifest" && ! -L "$manifest" && "$(stat -c %a "$manifest")" == 644 ]] &&
    grep -qx "file $prefix/bin/probe-tool" "$manifest" || fail "the manifest is not the install's own: $(ls -l "$manifest")"
  [[ -f "$prefix/bin/probe-tool" && ! -L "$prefix/bin/probe-tool" ]] && cmp -s "$work/project/probe-tool" "$prefix/bin/probe-tool" ||
    fail "the program is not the installed one: $(ls -l "$prefix/bin/probe-tool")"
  [[ -z "$(find "$prefix/lib/ostrel" -maxdepth 1 -name '.install.*')" ]] || fail "the install left its folder of work"
done

finish "the install writes nothing another account can redirect, and refuses every way it could"
