#!/usr/bin/env bash
# Sourced by scripts/install and scripts/uninstall, and run by the install's first step
# (Sources/OstrelApp/Install/BeginInstall.cmake): whether another account could redirect what an
# install writes, or what an uninstall removes. An account that owns a folder on the way, may write
# into one, or owns a link on it can put a link where the install writes and turn the install's
# writes and modes onto files it could not touch itself (root's, when root installs).
#
# A way is looked at as it lies, from / down, one name at a time, without letting anything resolve
# a link first: every folder on it must belong to root or to the account running this, and be
# written by no one else (its group only when that group is the account's own: its name, its
# primary group, no other member; others only with the sticky bit, as /tmp, where nobody may
# replace what is not theirs). A link is taken only when it belongs to root or to that account,
# and the way then goes on from where it leads, looked at in the same way.
#
# foreign_folder <path>...: says, as the end of a sentence, the first thing on the way to a <path>
# (an absolute path, which may not exist yet: its way up to the first name that does not exist is
# looked at) that the rules above refuse ("/home/alice/.local belongs to alice, not to root"), and
# returns 0. Returns 1, saying nothing, when every way holds.
# resolved_way <path>: the path as the kernel reaches it (links followed, after the way to each
# was looked at) when its way holds, and returns 0; else the refusal, as foreign_folder says it,
# and returns 1. way_walk <path> does the same without a subshell, into $way_resolved and
# $way_refusal (empty when the way holds), and $way_missing (the first name on the way that does not
# exist, when one does not), and remembers the folders that held for later walks.
# make_folders <path>...: makes each folder of each path that is missing, one name at a time, each
# 0755 whatever the umask; nothing below a name that something took meanwhile (the way is looked at
# again afterwards, which then refuses what another account put there).
# read_own_list <file>: prints the file when it is a regular file of this account, not a link, of
# at most 1 MiB, read without waiting on a writer (a FIFO gives nothing); returns 1, printing
# nothing, otherwise.

# Run on its own (and not as the part of ostrel-uninstall that carries it), it only explains itself.
if [[ "${BASH_SOURCE[0]}" == "$0" && "${0##*/}" == prefix-owners.bash ]]; then
  usage='usage: scripts/prefix-owners.bash --help
The checks of the folders on the way to what an install writes or an uninstall removes, sourced by
scripts/install, scripts/uninstall and the install'"'"'s first step; it does nothing on its own.'
  case "${1:-}" in
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
fi

# The folders found to hold, for the walks after the first ($way_held), and what is found only
# when a refusal or a group needs it: this account's name ($way_me) and own group ($way_group).
declare -gA way_held=()
way_me=
way_group=

# way_name <uid>: the account's name, else "uid <n>".
way_name() { id -nu "$1" 2>/dev/null || echo "uid $1"; }

# way_own_group <gid>: whether the group is this account's own: its primary group, of its name,
# listing no other member.
way_own_group() {
  local entry gid
  if [[ -z "$way_group" ]]; then
    way_group=none
    gid=$(id -g)
    way_me >/dev/null
    entry=$(getent group "$gid" 2>/dev/null || true)
    # name:password:gid:members
    if [[ "$entry" == "$way_me:"*":$gid:" || "$entry" == "$way_me:"*":$gid:$way_me" ]]; then way_group=$gid; fi
  fi
  [[ "$1" == "$way_group" ]]
}

# way_refuse <text>: sets $way_refusal; fails.
way_refuse() {
  way_refusal=$1
  return 1
}

# way_me: this account's name.
way_me() {
  [[ -n "$way_me" ]] || way_me=$(way_name "$EUID")
  echo "$way_me"
}

way_walk() {
  local rest=$1 reached=/ part next entry type owner group mode name links=0 target probe more
  local -a probes
  # What one stat said of each path it was asked about ("type|owner|group|mode", or "missing"):
  # the names still ahead are asked about together, a process for many.
  local -A found=()
  way_refusal=
  way_resolved=
  way_missing=
  [[ "$rest" == /* ]] || way_refuse "$rest is not an absolute path" || return 1
  way_folder / || return 1
  while :; do
    while [[ "$rest" == /* ]]; do rest=${rest#/}; done
    [[ -n "$rest" ]] || break
    part=${rest%%/*}
    rest=${rest:${#part}}
    if [[ "$part" == . ]]; then
      continue
    elif [[ "$part" == .. ]]; then
      # What is walked so far holds no link: its parent is the kernel's "..".
      reached=${reached%/*}
      [[ -n "$reached" ]] || reached=/
      continue
    fi
    next=${reached%/}/$part
    if [[ -n "${way_held[$next]:-}" ]]; then
      reached=$next
      continue
    fi
    if [[ -z "${found[$next]:-}" ]]; then
      probes=("$next")
      probe=$next
      more=$rest
      while :; do
        while [[ "$more" == /* ]]; do more=${more#/}; done
        part=${more%%/*}
        [[ -n "$part" && "$part" != . && "$part" != .. ]] || break
        more=${more:${#part}}
        probe=$probe/$part
        probes+=("$probe")
      done
      while IFS='|' read -r -d '' type owner group mode name; do
        found[$name]="$type|$owner|$group|$mode"
      done < <(stat --printf '%F|%u|%g|%a|%n\0' -- "${probes[@]}" 2>/dev/null || true)
      for probe in "${probes[@]}"; do
        [[ -n "${found[$probe]:-}" ]] || found[$probe]=missing
      done
    fi
    entry=${found[$next]}
    if [[ "$entry" == missing && (-e "$next" || -L "$next") ]]; then
      # Made since it was asked about, or not to be asked about by this account.
      entry=$(stat --printf '%F|%u|%g|%a' -- "$next" 2>/dev/null) || {
        way_refuse "$next cannot be examined"
        return 1
      }
    fi
    if [[ "$entry" == missing ]]; then
      # Nothing there yet: the rest of the way is what an install makes.
      way_missing=$next
      way_resolved=$next$rest
      return 0
    fi
    IFS='|' read -r type owner group mode <<<"$entry"
    case "$type" in
      "symbolic link")
        if [[ "$owner" != 0 && "$owner" != "$EUID" ]]; then
          way_refuse "$next is a link that belongs to $(way_name "$owner"), not to $(way_me)"
          return 1
        fi
        links=$((links + 1))
        if ((links > 40)); then
          way_refuse "$next leads through more than 40 links"
          return 1
        fi
        if ! target=$(readlink -- "$next"); then
          way_refuse "$next cannot be examined"
          return 1
        fi
        [[ "$target" != /* ]] || reached=/
        rest=$target$rest
        # What lay beyond the link was asked about through it: ask again from where it leads.
        found=()
        ;;
      directory)
        way_folder "$next" "$owner" "$group" "$mode" || return 1
        reached=$next
        ;;
      *)
        way_refuse "$next is not a folder"
        return 1
        ;;
    esac
  done
  way_resolved=$reached
}

# way_folder <folder> [<owner> <group> <mode>]: whether the folder, a directory, is one only this
# account or root can change; sets $way_refusal when not.
way_folder() {
  local folder=$1 owner=${2:-} group=${3:-} mode=${4:-} name
  [[ -z "${way_held[$folder]:-}" ]] || return 0
  if [[ -z "$owner" ]] && ! read -r owner group mode < <(stat -c '%u %g %a' -- "$folder" 2>/dev/null); then
    way_refuse "$folder cannot be examined"
    return 1
  fi
  if [[ "$owner" != 0 && "$owner" != "$EUID" ]]; then
    way_refuse "$folder belongs to $(way_name "$owner"), not to $(way_me)"
    return 1
  fi
  if ((!(8#$mode & 8#1000))); then
    if ((8#$mode & 8#002)); then
      way_refuse "$folder can be written by other accounts (mode $mode)"
      return 1
    fi
    if ((8#$mode & 8#020)) && ! way_own_group "$group"; then
      name=$(getent group "$group" 2>/dev/null) && name=${name%%:*} || name="gid $group"
      way_refuse "$folder can be written by the group $name (mode $mode)"
      return 1
    fi
  fi
  way_held[$folder]=1
}

foreign_folder() {
  local path
  for path in "$@"; do
    if ! way_walk "$path"; then
      echo "$way_refusal"
      return 0
    fi
  done
  return 1
}

resolved_way() {
  if way_walk "$1"; then
    echo "$way_resolved"
    return 0
  fi
  echo "$way_refusal"
  return 1
}

make_folders() {
  local path rest part made
  for path in "$@"; do
    # Looked at now, so that what another account put on the way since the last look is not made
    # into (the look afterwards then says why).
    way_walk "$path" || return 0
    [[ -n "$way_missing" ]] || continue
    rest=${way_resolved:${#way_missing}}
    made=$way_missing
    # A name something took meanwhile is not made into.
    mkdir -m 0755 -- "$made" 2>/dev/null || continue
    # Below a folder made here nobody else can make anything: the other names follow.
    while [[ -n "$rest" ]]; do
      while [[ "$rest" == /* ]]; do rest=${rest#/}; done
      part=${rest%%/*}
      rest=${rest:${#part}}
      [[ -n "$part" && "$part" != . ]] || continue
      [[ "$part" != .. ]] || break
      made=$made/$part
      mkdir -m 0755 -- "$made" 2>/dev/null || break
    done
  done
}

read_own_list() {
  local owner
  [[ -f "$1" && ! -L "$1" ]] || return 1
  owner=$(stat -c %u -- "$1" 2>/dev/null) && [[ "$owner" == "$EUID" ]] || return 1
  dd if="$1" iflag=nofollow,nonblock,fullblock bs=1048576 count=1 status=none 2>/dev/null
}
