#!/usr/bin/env bash
# scripts/uninstall over installs laid out by hand, with no build: a list another account owns is
# refused; a link another account planted on the way to a listed path leads nowhere outside the
# prefix; the folders an install made above its prefix go; launch at login goes only when it
# starts this install, also for a prefix with "$", a space and "%" in it, written as Ostrel writes
# it; Ostrel's own data stays and is named. As root (as CI runs), the other account is made with
# chown; otherwise those cases are said to be skipped.
#
#   UninstallTests.sh <checkout>
set -uo pipefail
top=$1
source "$(dirname "$0")/ScriptTest.bash"
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_HOME
mkdir -p "$HOME"
program=lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel

# lay_out <prefix> <line>...: the prefix with each "file <path>" listed made, and its manifest
# (the prefix first, the lines given, the manifest itself), 0644 as the install leaves it.
lay_out() {
  local prefix=$1 line
  shift
  mkdir -p "$prefix/lib/ostrel"
  for line in "$@"; do
    if [[ "$line" == "file "* ]]; then
      mkdir -p "$(dirname "${line#file }")"
      touch "${line#file }"
    fi
  done
  printf '%s\n' "prefix $prefix" "$@" "file $prefix/lib/ostrel/install-manifest.txt" \
    >"$prefix/lib/ostrel/install-manifest.txt"
  chmod 0644 "$prefix/lib/ostrel/install-manifest.txt"
}
listing() { (cd "$1" && find . -printf '%p %y\n' | sort); }

# A user's prefix where share/icons is another account's link to a folder outside it that holds
# files of the names listed below it.
prefix="$work/alice/.local"
outside="$work/system"
mkdir -p "$outside/hicolor/apps"
touch "$outside/hicolor/apps/dev.ostrel.app.png" "$outside/keep"
lay_out "$prefix" "file $prefix/bin/ostrel-app" "folder $prefix/bin"
mkdir -p "$prefix/share"
ln -s "$outside" "$prefix/share/icons"
printf '%s\n' "file $prefix/share/icons/hicolor/apps/dev.ostrel.app.png" "folder $prefix/share/icons/hicolor/apps" \
  "folder $prefix/share/icons/hicolor" "folder $prefix/lib/ostrel" "folder $prefix/lib" \
  >>"$prefix/lib/ostrel/install-manifest.txt"
outside_before=$(listing "$outside")

# Owned by another account, root obeys none of it.
if (($(id -u) == 0)); then
  chown 4242 "$prefix/lib/ostrel/install-manifest.txt"
  prefix_before=$(listing "$prefix")
  "$top/scripts/uninstall" --prefix "$prefix" >"$work/out" 2>"$work/err" && fail "root obeyed a list of uid 4242"
  grep -q "install-manifest.txt belongs to uid 4242, not to root: nothing removed" "$work/err" ||
    fail "the refusal of another account's list said: $(cat "$work/err")"
  [[ "$(listing "$prefix")" == "$prefix_before" ]] || fail "root removed what another account's list names:
$(diff <(echo "$prefix_before") <(listing "$prefix"))"
  chown 0 "$prefix/lib/ostrel/install-manifest.txt"
else
  echo "not root: the case of another account's list is skipped" >&2
fi

# A list others may write is no one's.
chmod 0664 "$prefix/lib/ostrel/install-manifest.txt"
"$top/scripts/uninstall" --prefix "$prefix" >"$work/out" 2>"$work/err" && fail "a list others may write was obeyed"
grep -q "can be written by other accounts (mode 664): nothing removed" "$work/err" ||
  fail "the refusal of a list others may write said: $(cat "$work/err")"
[[ -f "$prefix/bin/ostrel-app" ]] || fail "a list others may write removed a file"
chmod 0644 "$prefix/lib/ostrel/install-manifest.txt"

# Obeyed, the list removes what lies in the prefix and nothing reached through the other
# account's link, says so, and ends with 1.
if (($(id -u) == 0)); then
  chown -h 4242 "$prefix/share/icons"
  "$top/scripts/uninstall" --prefix "$prefix" >"$work/out" 2>"$work/err" && fail "an uninstall that left paths ended with 0"
  [[ "$(listing "$outside")" == "$outside_before" ]] || fail "the uninstall removed through a link:
$(diff <(echo "$outside_before") <(listing "$outside"))"
  [[ "$(listing "$prefix")" == ". d
./share d
./share/icons l" ]] || fail "the prefix holds after the uninstall: $(listing "$prefix")"
  grep -qx "left $prefix/share/icons/hicolor/apps/dev.ostrel.app.png: $prefix/share/icons is a link that belongs to uid 4242, not to root" "$work/err" ||
    fail "the uninstall did not say what the link kept: $(cat "$work/err")"
  grep -q "^Ostrel is not wholly uninstalled from $prefix: 2 files and 3 folders removed; 3 paths left" "$work/err" ||
    fail "the uninstall ended saying: $(cat "$work/out" "$work/err")"
else
  echo "not root: the case of another account's link on the way is skipped" >&2
fi

# A prefix with a space, a dollar sign and a percent sign that its install made with the folder
# above it, and launch at login as Ostrel writes it for that prefix (quoted, "$" escaped within the
# quotes and that backslash doubled in the file, "%" doubled) or for another.
prefix="$HOME/opt/ostrel \$2%"
other="$HOME/other"
lay_out "$prefix" "file $prefix/$program" "folder $prefix/lib/ostrel/Ostrel.app/Contents/MacOS" \
  "folder $prefix/lib/ostrel/Ostrel.app/Contents" "folder $prefix/lib/ostrel/Ostrel.app" \
  "folder $prefix/lib/ostrel" "folder $prefix/lib" "folder $prefix" "folder $HOME/opt"
lay_out "$other" "file $other/$program"
mkdir -p "$HOME/.config/autostart" "$HOME/.cache/ostrel" "$HOME/.local/state/ostrel"
autostart="$HOME/.config/autostart/dev.ostrel.app.desktop"
written=${prefix//%/%%}
written=${written//\$/'\\$'}
printf '[Desktop Entry]\nType=Application\nName=Ostrel\nExec="%s"\nX-GNOME-Autostart-enabled=true\n' \
  "$written/$program" >"$autostart"
grep -qxF "Exec=\"$HOME/opt/ostrel \\\\\$2%%/$program\"" "$autostart" || fail "the entry is not as Ostrel writes it: $(cat "$autostart")"
"$top/scripts/uninstall" --prefix "$other" >"$work/out" 2>"$work/err" || fail "uninstalling $other: $(cat "$work/err")"
[[ -f "$autostart" ]] || fail "launch at login for another install was removed"
"$top/scripts/uninstall" --prefix "$prefix" >"$work/out" 2>"$work/err" || fail "uninstalling $prefix: $(cat "$work/err")"
[[ ! -e "$HOME/opt" ]] || fail "the folders the install made are left: $(find "$HOME/opt")"
[[ ! -e "$autostart" ]] || fail "launch at login of the install is left"
grep -q "^Launch at login is off: $autostart, which started this install, is removed.$" "$work/out" ||
  fail "the uninstall did not say it switched launch at login off: $(cat "$work/out")"
grep -qx "Ostrel is uninstalled from $prefix: 2 files and 7 folders removed." "$work/out" ||
  fail "the uninstall said: $(cat "$work/out")"
grep -qF "Ostrel's own settings and data stay (remove them to forget them): $HOME/.cache/ostrel $HOME/.local/state/ostrel" "$work/out" ||
  fail "the uninstall did not say where Ostrel's data stays: $(cat "$work/out")"
[[ -d "$HOME/.cache/ostrel" && -d "$HOME/.local/state/ostrel" ]] || fail "Ostrel's own data was removed"

finish "uninstalls follow no link, obey no other account's list, and leave what they say"
