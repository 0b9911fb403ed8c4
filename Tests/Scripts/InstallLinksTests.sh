#!/usr/bin/env bash
# The install writes nothing that another account can redirect: a small project of its own
# (InstallProbe.bash) runs the install's first and last steps. Each layout an ordinary account can
# make on the way to root's writes is refused with a sentence naming the folder and whose it is,
# by the install and by scripts/install before it builds anything, and changes nothing outside
# the prefix nor the prefix itself:
#   - the account's <prefix>/lib/ostrel, with Ostrel.app and the manifest's draft links to root's
#     files; its <prefix>/share, with metainfo a link to a root-only folder;
#   - a folder root owns that the account's group may write (root:<group> 2775), that an
#     access-control entry lets it write (user, group, or a default entry, which what is made there
#     takes; an entry the mask limits grants nothing), or root:root 0775 with the account's primary
#     group root's (a stand-in of getent lists it);
#   - a prefix that is a link in the account's folder (its target root's own);
#   - a missing prefix in a folder anyone may write (sticky, as /tmp), which the account takes with
#     a link of its own just after the install looked (a stand-in of stat plants it then);
#   - the account's prefix, and a folder anyone may write without the sticky bit.
# Once the install's last step looked at the way, lib/ostrel put aside for the account's own folder
# (a stand-in of mktemp) is never written through. As root (as CI runs), the ordinary account is uid 4242, made with chown; otherwise the layouts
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

  # Root's folders, 0755, that access-control entries let the account write, or (default entries)
  # write what is made in them: it could put lib/ostrel aside for a folder of its own while the
  # install writes there.
  if type -P setfacl >/dev/null && mkdir -p "$work/acl-probe" && setfacl -m "u:$other:rwx" "$work/acl-probe" 2>/dev/null; then
    for entry in "u:$other:rwx|lib can be written by uid $other (the access-control entry user:$other:rwx)" \
      "d:u:$other:rwx|what is made in ${real}/PREFIX/lib can be written by uid $other (the default access-control entry user:$other:rwx)" \
      "g:$other:rwx|lib can be written by the group gid $other (the access-control entry group:$other:rwx)"; do
      IFS='|' read -r given said <<<"$entry"
      prefix=$work/acl-${given//:/-}
      mkdir -p "$prefix/lib"
      chmod 0755 "$prefix/lib"
      setfacl -m "$given" "$prefix/lib"
      said=${said//PREFIX/${prefix##*/}}
      [[ "$said" == "what is made in"* ]] || said="$real/${prefix##*/}/$said"
      cases+=("$prefix|$said|no")
    done
    # On the prefix itself, and scripts/install refuses it before it builds.
    prefix=$work/acl-prefix
    mkdir -p "$prefix"
    setfacl -d -m "g:$other:rwx" "$prefix"
    cases+=("$prefix|what is made in $real/acl-prefix can be written by the group gid $other (the default access-control entry group:$other:rwx)|yes")
  else
    echo "no access-control entries here (setfacl, of the package acl, or the file system): their layouts are skipped" >&2
  fi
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

if (($(id -u) == 0)); then
  # A folder of root's, root:root 0775, on the way: root's group is its own until an account has it for its primary
  # group (a stand-in of getent lists one such account, as useradd -g 0 would make it).
  prefix=$work/primary/prefix
  mkdir -p "$prefix"
  chown 0:0 "$work/primary"
  chmod 0775 "$work/primary"
  mkdir -p "$work/primary-bin"
  cat >"$work/primary-bin/getent" <<STANDIN
#!/bin/sh
$(type -P getent) "\$@" || exit
[ "\$*" != passwd ] || echo "alice:x:$other:0::/nonexistent:/bin/sh"
STANDIN
  chmod +x "$work/primary-bin/getent"
  prefix_before=$(listing "$prefix")
  PATH="$work/primary-bin:$PATH" probe_install "$prefix" && fail "root wrote into a folder of a group that is an account's primary group"
  tr -s ' \n' ' ' <"$work/out" | grep -qF "Ostrel is not installed in $prefix: $real/primary can be written by the group root (mode 775)" ||
    fail "the refusal of a primary group's folder said: $(cat "$work/out")"
  [[ "$(listing "$prefix")" == "$prefix_before" ]] || fail "the refused install changed the prefix of a primary group"
  PATH="$work/primary-bin:$work/bin:$PATH" OSTREL_BUILD_DIR="$work/build" "$top/scripts/install" --prefix "$prefix" \
    >"$work/out" 2>"$work/err" && fail "scripts/install went ahead into a folder of a primary group"
  grep -qF "scripts/install: $real/primary can be written by the group root (mode 775): nothing installed" "$work/err" ||
    fail "scripts/install's refusal of a primary group's folder said: $(cat "$work/err")"
  probe_install "$prefix" || fail "with no account of root's primary group, root's group is its own: $(cat "$work/out")"

  # An entry whose rights the mask takes away grants nothing: installed.
  if type -P setfacl >/dev/null && setfacl -m "u:$other:rwx,m::r-x" "$work/acl-probe" 2>/dev/null; then
    prefix=$work/acl-masked
    mkdir -p "$prefix/lib"
    setfacl -m "u:$other:rwx,m::r-x" "$prefix/lib"
    probe_install "$prefix" || fail "an entry the mask takes write from was refused: $(cat "$work/out")"
  fi

  # lib/ostrel put aside for the account's own folder once the install's last step looked at it (a
  # stand-in of mktemp does it as the install makes its folder of work there): the folder of work,
  # the manifest's draft there a link to root's secret. The install writes into the folder it holds
  # and says that the way changed; nothing reaches the account's folder or the secret.
  prefix=$work/swapped
  mkdir -p "$work/swap-bin"
  cat >"$work/swap-bin/mktemp" <<STANDIN
#!/usr/bin/env bash
made=\$($(type -P mktemp) "\$@") || exit
path=\$made
[[ "\$path" == /* ]] || path=\$(pwd -P)/\$made
if [[ "\$path" == "$real/swapped/lib/ostrel/.install."* && ! -e "$work/swapped-once" ]]; then
  : >"$work/swapped-once"
  mv "$prefix/lib/ostrel" "$prefix/lib/ostrel.aside"
  mkdir -p "$prefix/lib/ostrel/\${path##*/}"
  ln -s "$outside/secret" "$prefix/lib/ostrel/\${path##*/}/install-manifest.txt"
  ln -s "$outside/secret" "$prefix/lib/ostrel/install-manifest.txt"
  chown -R -h $other "$prefix/lib/ostrel"
fi
echo "\$made"
STANDIN
  chmod +x "$work/swap-bin/mktemp"
  PATH="$work/swap-bin:$PATH" probe_install "$prefix" && fail "the install went on over a folder put aside"
  [[ -e "$work/swapped-once" ]] || fail "the stand-in of mktemp was never asked for a folder of work in lib/ostrel"
  tr -s ' \n' ' ' <"$work/out" | grep -qF "Ostrel is not wholly installed in $prefix: the way to $real/swapped/lib/ostrel changed while the install wrote into it" ||
    fail "the install over a folder put aside said: $(cat "$work/out")"
  [[ "$(outside_state)" == "$outside_before" ]] || fail "the install wrote through the account's folder:
$(diff <(echo "$outside_before") <(outside_state))"
  [[ -L "$prefix/lib/ostrel/install-manifest.txt" && -z "$(find "$prefix/lib/ostrel" -uid 0)" ]] ||
    fail "the install wrote into the account's folder: $(find "$prefix/lib/ostrel" -uid 0)"
else
  echo "not root: a primary group, an entry the mask limits and a folder put aside are skipped" >&2
fi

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
