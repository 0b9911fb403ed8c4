#!/usr/bin/env bash
# `cmake --install` of a built tree puts Ostrel where a Linux desktop finds it, and scripts/uninstall
# removes exactly that: into a prefix of its own (with a space in its name, which the menu entry
# must quote), beside files of other applications that must stay, this checks every installed file,
# validates the menu entry and the software centre's description, runs the installed program over
# a simulated machine of its own for one picture of a page, installs again over it, then uninstalls
# with the uninstall command the install put there. The first install runs under the umask 077:
# every folder it makes is 0755 and every file 0644 or 0755, and another account (as root: uid
# 65534, through setpriv) runs the installed program. Into a prefix the install makes, with a folder
# above it, and under the umask 000: nothing anyone else may write, and nothing left once
# uninstalled.
#
#   InstallTests.sh <checkout> <build tree>
set -uo pipefail
top=$1
build=$2
source "$(dirname "$0")/ScriptTest.bash"
prefix="$work/my prefix"
# The uninstall looks for launch at login and Ostrel's own data in a home of the test's.
mkdir -p "$work/home"
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_HOME

# Another application's files in the folders the install shares with others.
mkdir -p "$prefix/share/applications" "$prefix/share/icons/hicolor/48x48/apps" "$prefix/bin"
touch "$prefix/share/applications/org.example.Other.desktop" "$prefix/share/icons/hicolor/48x48/apps/other.png"
before=$(cd "$prefix" && find . | sort)

(umask 077 && cmake --install "$build" --prefix "$prefix") >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
modes=$(find "$prefix" ! -type l \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) \) -printf '%m %P\n')
[[ -z "$modes" ]] || fail "installed under the umask 077, these are not 0755 or 0644: $modes"
if (($(id -u) == 0)); then
  # Leak checking in a sanitizer build needs to trace the program, which another account may not.
  chmod 0755 "$work"
  ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups -- env HOME=/nonexistent \
    "$prefix/bin/ostrel-app" --help >"$work/other.log" 2>&1 && grep -q '^Usage: Ostrel' "$work/other.log" ||
    fail "another account could not run the installed program: $(cat "$work/other.log")"
  chmod 0700 "$work"
else
  echo "not root: running the installed program as another account is skipped" >&2
fi

app=lib/ostrel/Ostrel.app/Contents
expected=(bin/ostrel-app bin/ostrel-uninstall lib/ostrel/install-manifest.txt "$app/Info.plist" "$app/Helpers/ostrel-helper"
  "$app/Library/LaunchDaemons/dev.ostrel.helper.plist" share/applications/dev.ostrel.app.desktop
  share/applications/org.example.Other.desktop share/icons/hicolor/48x48/apps/other.png
  share/icons/hicolor/scalable/apps/dev.ostrel.app.svg share/metainfo/dev.ostrel.app.metainfo.xml)
programs=(Ostrel diskutil launchctl mdfind open osascript tmutil)
for program in "${programs[@]}"; do expected+=("$app/MacOS/$program"); done
for profile in "$top"/Sources/Platform/Profiles/*.json; do expected+=("$app/MacOS/Profiles/${profile##*/}"); done
sizes=(16 22 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/dev.ostrel.app.png"); done
installed=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ "$installed" == "$wanted" ]] || fail "installed files differ from those expected:
$(diff <(echo "$wanted") <(echo "$installed"))"

# The programs as built: the two deliverables byte for byte (their signatures cover them), the
# tools beside them by size (reading them all again would double the test's cost); the one on the
# search path a link to the application's.
for program in "${programs[@]}"; do
  [[ -x "$prefix/$app/MacOS/$program" &&
    $(stat -c %s "$build/Ostrel.app/Contents/MacOS/$program") == $(stat -c %s "$prefix/$app/MacOS/$program") ]] ||
    fail "$app/MacOS/$program is not the built program"
done
cmp -s "$build/Ostrel.app/Contents/MacOS/Ostrel" "$prefix/$app/MacOS/Ostrel" ||
  fail "the application's program is not the built one"
cmp -s "$build/Ostrel.app/Contents/Helpers/ostrel-helper" "$prefix/$app/Helpers/ostrel-helper" ||
  fail "the helper is not the built one"
[[ -L "$prefix/bin/ostrel-app" && "$(readlink -f "$prefix/bin/ostrel-app")" == "$(readlink -f "$prefix/$app/MacOS/Ostrel")" ]] ||
  fail "bin/ostrel-app does not lead to the application's program"
for profile in "$top"/Sources/Platform/Profiles/*.json; do
  cmp -s "$profile" "$prefix/$app/MacOS/Profiles/${profile##*/}" || fail "profile ${profile##*/} differs"
done

# The menu entry names the installed program, quoted for the space, and passes the validator.
entry="$prefix/share/applications/dev.ostrel.app.desktop"
desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate.log")"
exec_line=$(grep '^Exec=' "$entry")
[[ "$exec_line" == "Exec=\"$prefix/$app/MacOS/Ostrel\"" ]] || fail "the entry says $exec_line"
grep -qx 'Icon=dev.ostrel.app' "$entry" || fail "the entry names no icon dev.ostrel.app"
appstreamcli validate --no-net "$prefix/share/metainfo/dev.ostrel.app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"

# Each PNG is of its folder's size (width and height from its header).
for size in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x$size/apps/dev.ostrel.app.png"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a && "$width" == "$size" && "$height" == "$size" ]] ||
    fail "the ${size}x$size icon is a ${width}x$height picture"
done

# The installed program, started by its name on the search path, draws a page with no display, over
# a system root and a home of its own and without the session bus of whoever runs the test.
mkdir -p "$work/root" "$work/home"
picture="$work/settings.png"
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$prefix/bin:$PATH" OSTREL_SYSTEM_ROOT="$work/root" OSTREL_HOME="$work/home" \
  QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ostrel-test-bus \
  ostrel-app --main --offscreen --page settings --snapshot "$picture" >"$work/run.log" 2>&1 ||
  fail "the installed program ended with $?: $(cat "$work/run.log")"
[[ "$(head -c 4 "$picture" 2>/dev/null | od -An -tx1 | tr -d ' \n')" == 89504e47 ]] ||
  fail "the installed program wrote no picture"

# Installed again over itself (an update), then removed by the command the install put in the
# prefix, which needs no checkout and knows its prefix: every folder either install made goes.
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install again: $(cat "$work/install.log")"
"$prefix/bin/ostrel-uninstall" >"$work/uninstall.log" 2>&1 || fail "ostrel-uninstall: $(cat "$work/uninstall.log")"
after=$(cd "$prefix" && find . | sort)
[[ "$after" == "$before" ]] || fail "after installing twice and uninstalling, the prefix differs from what it was:
$(diff <(echo "$before") <(echo "$after"))"
grep -q "^Ostrel is uninstalled from $prefix: " "$work/uninstall.log" || fail "ostrel-uninstall said: $(cat "$work/uninstall.log")"

# A prefix the install makes, with the folder above it, under a umask that would let anyone write:
# nothing installed may be written by others, and the uninstall removes both folders.
made="$work/made/for it"
(umask 000 && cmake --install "$build" --prefix "$made") >"$work/install.log" 2>&1 ||
  fail "cmake --install into a new prefix: $(cat "$work/install.log")"
writable=$(find "$work/made" ! -type l -perm /022)
[[ -z "$writable" ]] || fail "installed under the umask 000, others may write: $writable"
"$top/scripts/uninstall" --prefix "$made" >"$work/uninstall.log" 2>&1 || fail "scripts/uninstall: $(cat "$work/uninstall.log")"
[[ ! -e "$work/made" ]] || fail "the uninstall left what the install made: $(find "$work/made")"
# A list that names anything outside its prefix removes nothing at all.
mkdir -p "$prefix/lib/ostrel"
echo keep >"$work/outside"
printf 'prefix %s\nfile %s\nfile %s\n' "$prefix" "$prefix/share/applications/org.example.Other.desktop" \
  "$work/outside" >"$prefix/lib/ostrel/install-manifest.txt"
"$top/scripts/uninstall" --prefix "$prefix" >/dev/null 2>&1 && fail "scripts/uninstall took a list naming $work/outside"
[[ -f "$work/outside" && -f "$prefix/share/applications/org.example.Other.desktop" ]] ||
  fail "scripts/uninstall removed files of a list it refused"

finish "installed, checked, run and uninstalled"
