#!/usr/bin/env bash
# The install's own places are the README's, over the small project of InstallProbe.bash:
#   - ~/.local/bin a link into a folder of dotfiles, as a dotfiles manager leaves it: bin/ostrel-app
#     leads to the program from where it lands, and the uninstall removes it and ostrel-uninstall
#     there;
#   - ~/.local/share a link: what the install put there goes with the uninstall, which ends with 0;
#   - under the umask 077 every folder the install makes is 0755 and every file 0644 or 0755, and
#     another account (as root: uid 65534, through setpriv) runs the installed program;
#   - a prefix with "$", a backquote and a space in its name: the menu's entry starts the
#     program as a session's launcher reads it (gio launch);
#   - root's install leaves nothing of root's in a build tree or clone another account can change,
#     and runs nothing of that account's: cmake --install of such a tree is refused, saying so, and
#     writes nothing there; scripts/install in such a clone copies it as that account into a folder
#     of root's own, says so, and builds and installs the copy, so that what the account changes in
#     the clone afterwards never runs; it refuses a build folder in the clone and a copy that would
#     read what the account cannot (its build steps are stand-ins that note the tree they are given).
#   - a prefix the install cannot serve (a control character, a backslash, a semicolon, a name
#     that is not UTF-8, a noexec mount) is refused before anything is written or built;
#   - an update keeps in the manifest what an earlier install listed and is still there, within
#     the prefix, so that the uninstall after it leaves nothing;
# The cases of another account need root (as CI runs); otherwise they are said to be skipped.
#
#   InstallPlacesTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
source "$(dirname "$0")/InstallProbe.bash"
real=$(realpath -e -- "$work")
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_HOME

# ~/.local/bin, then ~/.local/share, a link into the dotfiles: installed, run, uninstalled.
for linked in bin share; do
  export HOME=$work/home-$linked
  mkdir -p "$HOME/dotfiles/$linked" "$HOME/.local"
  ln -s "../dotfiles/$linked" "$HOME/.local/$linked"
  probe_install "$HOME/.local" || fail "$linked: the install: $(cat "$work/out")"
  [[ "$("$HOME/.local/bin/ostrel-app" 2>&1)" == "the probe runs" ]] ||
    fail "$linked: bin/ostrel-app does not start the program: $(ls -l "$HOME/.local/bin/ostrel-app")"
  [[ -n "$(ls -A "$HOME/dotfiles/$linked")" ]] || fail "$linked: the install put nothing where the link leads"
  "$HOME/.local/bin/ostrel-uninstall" >"$work/out" 2>&1 || fail "$linked: the uninstall ended with $?: $(cat "$work/out")"
  grep -q "^Ostrel is uninstalled from $HOME/.local: " "$work/out" || fail "$linked: the uninstall said: $(cat "$work/out")"
  [[ -z "$(ls -A "$HOME/dotfiles/$linked")" ]] ||
    fail "$linked: the uninstall left where the link leads: $(cd "$HOME/dotfiles" && find "$linked")"
  [[ -L "$HOME/.local/$linked" ]] || fail "$linked: the uninstall removed the link of the dotfiles"
done
export HOME=$work/home
mkdir -p "$HOME"

# Under the umask 077: folders 0755, files 0644 or 0755, and another account runs the program.
masked=$work/masked/prefix
(umask 077 && probe_install "$masked") || fail "the install under the umask 077: $(cat "$work/out")"
modes=$(find "$work/masked" ! -type l \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) \) -printf '%m %p\n')
[[ -z "$modes" ]] || fail "installed under the umask 077, these are not 0755 or 0644: $modes"
if (($(id -u) == 0)); then
  chmod 0755 "$work"
  ran=$(setpriv --reuid=65534 --regid=65534 --clear-groups -- "$masked/bin/ostrel-app" 2>&1)
  [[ "$ran" == "the probe runs" ]] || fail "another account could not run the program root installed: $ran"
  chmod 0700 "$work"
else
  echo "not root: running the program as another account is skipped" >&2
fi

# A prefix of awkward characters: its menu entry, read as a launcher reads it, starts the program.
odd="$work/odd \$HOME \`x\`"
probe_install "$odd" || fail "the install into $odd: $(cat "$work/out")"
entry="$odd/share/applications/dev.ostrel.app.desktop"
desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate.log")"
rm -f "$work/launched"
PROBE_MARK=$work/launched DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ostrel-test-bus gio launch "$entry" \
  >"$work/launch.log" 2>&1 || fail "gio launch $entry: $(cat "$work/launch.log")"
# The launcher starts it on its own: waited for, two minutes at most.
tries=0
while [[ ! -e "$work/launched" ]] && ((tries++ < 1200)); do sleep 0.1; done
[[ -e "$work/launched" ]] || fail "the menu's entry did not start the program: $(grep '^Exec=' "$entry")"

# Prefixes the install cannot serve, each refused by the install and by scripts/install before
# anything is written or built, saying why: "<prefix>|<why>".
unserved=$work/unserved
mkdir -p "$unserved"
cases=("$unserved/line"$'\n'"feed|its name holds a control character"
  "$unserved/tab"$'\t'"x|its name holds a control character"
  "$unserved/ends\\|its name holds a backslash, which CMake takes for a separator of folders"
  "$unserved/back\\slash|its name holds a backslash"
  "$unserved/semi;colon|its name holds a semicolon, which CMake takes for a separator"
  "$unserved/latin1-"$'\xe9'"|its name is not UTF-8 text, which the menu's entry must be")
mkdir -p "$work/stand-ins"
for tool in cmake ninja dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/stand-ins/$tool"
  chmod +x "$work/stand-ins/$tool"
done
for row in "${cases[@]}"; do
  prefix=${row%|*}
  said=${row##*|}
  probe_install "$prefix" && fail "the install into $(printf %q "$prefix") went ahead"
  tr -s ' \n' ' ' <"$work/out" | grep -qF "Ostrel is not installed in" && tr -s ' \n' ' ' <"$work/out" | grep -qF "$said" ||
    fail "the refusal of $(printf %q "$prefix") said: $(cat "$work/out")"
  rm -f "$work/calls"
  PATH="$work/stand-ins:$PATH" OSTREL_BUILD_DIR="$work/unserved-build" "$top/scripts/install" --prefix "$prefix" \
    >"$work/out" 2>&1 && fail "scripts/install went ahead into $(printf %q "$prefix")"
  grep -qF "$said" "$work/out" || fail "scripts/install's refusal of $(printf %q "$prefix") said: $(cat "$work/out")"
  [[ ! -e "$work/calls" && ! -e "$work/unserved-build" ]] || fail "scripts/install built for $(printf %q "$prefix")"
done
[[ -z "$(ls -A "$unserved")" ]] || fail "refused installs wrote: $(find "$unserved")"
# A mount that runs no programs, in a mount namespace of the test's own.
if (($(id -u) == 0)) && unshare --mount --propagation private true 2>/dev/null; then
  mkdir -p "$unserved/noexec"
  unshare --mount --propagation private bash -c 'mount -t tmpfs -o noexec,size=1m tmpfs "$1" || exit 77
    cmake --install "$2" --prefix "$1/prefix" >"$3" 2>&1 && exit 1
    [[ -z "$(ls -A "$1")" ]] || { find "$1" >>"$3"; exit 2; }' _ "$unserved/noexec" "$work/tree" "$work/out"
  case $? in
    0) tr -s ' \n' ' ' <"$work/out" | grep -qF "Ostrel is not installed in $unserved/noexec/prefix: $real/unserved/noexec lies on a mount that runs no programs (noexec)" ||
      fail "the refusal of a noexec mount said: $(cat "$work/out")" ;;
    77) echo "no tmpfs could be mounted here: the noexec mount is skipped" >&2 ;;
    1) fail "the install into a noexec mount went ahead: $(cat "$work/out")" ;;
    *) fail "the refused install into a noexec mount wrote: $(cat "$work/out")" ;;
  esac
else
  echo "no mount namespace of the test's own (not root, or unshare refused): the noexec mount is skipped" >&2
fi

# An update over an install whose manifest lists what this version no longer installs: the new
# manifest keeps what is still there (an older version's icon, the folders made for it), never a
# path outside the prefix, one with "..", or one that is gone; the uninstall then leaves nothing.
updated=$work/updated/prefix
probe_install "$updated" || fail "the first install: $(cat "$work/out")"
manifest=$updated/lib/ostrel/install-manifest.txt
mkdir -p "$updated/share/icons/old/apps"
touch "$updated/share/icons/old/apps/dev.ostrel.app.png" "$work/updated/beside"
{
  cat "$manifest"
  printf '%s\n' "file $updated/share/icons/old/apps/dev.ostrel.app.png" "file $updated/share/gone.png" \
    "file $work/updated/beside" "file $updated/share/../../beside" "folder $updated/share/icons/old/apps" \
    "folder $updated/share/icons/old" "folder $updated/share/icons" "folder $work/updated/elsewhere"
} >"$work/manifest.old"
cp "$work/manifest.old" "$manifest"
probe_install "$updated" || fail "the update: $(cat "$work/out")"
for kept in "file $updated/share/icons/old/apps/dev.ostrel.app.png" "folder $updated/share/icons/old/apps" \
  "folder $updated/share/icons/old" "folder $updated/share/icons" "file $updated/bin/ostrel-app" "folder $work/updated"; do
  grep -qxF "$kept" "$manifest" || fail "the update's manifest lost \"$kept\": $(cat "$manifest")"
done
for dropped in "file $updated/share/gone.png" "file $work/updated/beside" "file $updated/share/../../beside" \
  "folder $work/updated/elsewhere"; do
  ! grep -qxF "$dropped" "$manifest" || fail "the update's manifest took \"$dropped\""
done
"$updated/bin/ostrel-uninstall" >"$work/out" 2>&1 || fail "the uninstall after the update: $(cat "$work/out")"
[[ "$(cd "$work/updated" && find . | sort)" == ".
./beside" ]] || fail "the uninstall after the update left: $(cd "$work/updated" && find .)"

if (($(id -u) == 0)); then
  # A build tree of another account's: root installs nothing from it and writes nothing into it.
  chown -R "$other" "$work/tree"
  tree_before=$(listing "$work/tree")
  probe_install "$work/from-theirs" && fail "root installed from a tree of uid $other"
  tr -s ' \n' ' ' <"$work/out" | grep -qF "root installs only from a build tree no other account can change, and $real/tree belongs to uid $other, not to root" ||
    fail "the refusal of another account's tree said: $(cat "$work/out")"
  [[ "$(listing "$work/tree")" == "$tree_before" && ! -e "$work/from-theirs" ]] ||
    fail "the refused install wrote: $(diff <(echo "$tree_before") <(listing "$work/tree")) $(ls -d "$work/from-theirs" 2>/dev/null)"
  chown -R 0 "$work/tree"

  # scripts/install as root in a clone of another account's: its build steps are stand-ins. Root
  # copies the clone as that account and runs the copy: lines the account adds to the clone's
  # scripts once root started (the stand-in of install-deps adds them, as the copy runs) never run.
  clone=$work/clone
  mkdir -p "$clone/scripts"
  cp "$top/scripts/install" "$top/scripts/app-tree.bash" "$top/scripts/prefix-owners.bash" "$clone/scripts/"
  cat >"$clone/scripts/install-deps" <<STANDIN
#!/bin/sh
echo 'echo "\$(id -u)" >"$work/late-build"' >>"$clone/scripts/build"
echo 'echo "\$(id -u)" >"$work/late-install"' >>"$clone/scripts/install"
exit 0
STANDIN
  # The build fails when it ends, after any line added to it.
  printf '#!/bin/sh\ntrap "exit 1" EXIT\necho "$OSTREL_BUILD_DIR" >"%s"\n' "$work/built-in" >"$clone/scripts/build"
  chmod +x "$clone/scripts"/*
  chown -R "$other" "$clone"
  # The account reads its clone: the way to it is open to it, as a home's is to its owner.
  chmod 0755 "$work"
  (unset OSTREL_BUILD_DIR && "$clone/scripts/install" --prefix "$work/from-clone") >"$work/out" 2>&1 &&
    fail "scripts/install went on although its build failed"
  built_in=$(cat "$work/built-in" 2>/dev/null)
  copy=$(sed -n 's/^Root installs Ostrel from a copy of this clone (.*), made as uid [0-9]* in \(.*\), and builds it in .*\.$/\1/p' "$work/out")
  [[ "$built_in" == "$HOME/.cache/ostrel-build/"*/build && "$copy" == "$HOME/.cache/ostrel-build/"*/source ]] ||
    fail "root built in \"$built_in\" from \"$copy\": $(cat "$work/out")"
  grep -qF "Root installs Ostrel from a copy of this clone ($real/clone belongs to uid $other, not to root), made as uid $other in $copy, and builds it in $built_in." "$work/out" ||
    fail "scripts/install did not say where root copies and builds: $(cat "$work/out")"
  [[ "$(stat -c %u "$copy/scripts/build")" == 0 ]] || fail "the copy is not root's: $(ls -l "$copy/scripts")"
  [[ ! -e "$work/late-build" && ! -e "$work/late-install" ]] ||
    fail "lines added to the clone after root started ran: $(cat "$work/late-build" "$work/late-install" 2>/dev/null)"
  grep -q late-build "$clone/scripts/build" || fail "the stand-in of install-deps did not change the clone"
  rm -f "$work/built-in"
  OSTREL_BUILD_DIR=$clone/build-run "$clone/scripts/install" --prefix "$work/from-clone" >"$work/out" 2>&1 &&
    fail "scripts/install built in the clone's build-run/"
  grep -qF "scripts/install: root builds only in a folder no other account can change, and $real/clone belongs to uid $other, not to root: nothing built or installed" "$work/out" ||
    fail "the refusal of a build folder in the clone said: $(cat "$work/out")"
  [[ ! -e "$work/built-in" ]] || fail "scripts/install built in $(cat "$work/built-in")"
  [[ -z "$(find "$clone" -uid 0)" ]] || fail "root left its files in the clone: $(find "$clone" -uid 0)"

  # What the account cannot read itself is not read for it: a link in its clone to a file only root
  # reads ends the copy, and nothing of that file reaches root's folders.
  ln -s "$outside/secret" "$clone/secret-link"
  chown -h "$other" "$clone/secret-link"
  "$clone/scripts/install" --prefix "$work/from-clone" >"$work/out" 2>&1 && fail "root copied a clone through a link to its own file"
  grep -qF "scripts/install: the copy of $clone could not be made as uid $other (said above): nothing built or installed" "$work/out" ||
    fail "the refusal of a copy with a link to root's file said: $(cat "$work/out")"
  ! grep -rqF "root only." "$HOME/.cache" || fail "root's file was copied: $(grep -rlF "root only." "$HOME/.cache")"
  [[ ! -e "$work/built-in" ]] || fail "scripts/install built a clone it could not copy"
  chmod 0700 "$work"
else
  echo "not root: root's install from another account's tree or clone is skipped" >&2
fi

finish "the install's places are the README's: links that work where they land, modes, menu entry, build trees"
