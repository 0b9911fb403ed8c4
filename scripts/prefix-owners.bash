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
# unserved_prefix <prefix> [<path>...]: says, as the end of a sentence, why an install cannot serve
# the prefix ("its name holds a backslash, ..."), and returns 0; returns 1, saying nothing, when it
# can. The prefix's name is written into the menu's entry (UTF-8 text, one line), the manifest (a
# line per path) and CMake's lists of paths (which a semicolon separates and a backslash escapes),
# so a name with a control character, one that is not UTF-8 and one with a backslash or a semicolon
# are refused; and each path given (the folders the programs go to; the nearest folder above that
# exists, for one that does not) must lie on a mount that runs programs (no noexec).
# way_enter <folder>: makes the folder the working folder, when its way holds: returns 1 when it
# cannot be entered, 2 when its way could be changed by another account or changed while it was
# looked at ($way_refusal says why). The folder is entered where the way led ($way_resolved); the
# kernel's own name for it (getcwd, asked through /bin/pwd, as bash's pwd says the path it was
# given) must be that path, and the folder entered is looked at again, as a folder on the way.
# $way_entered is the folder entered. way_still_entered: whether the folder entered is still where
# the way led (fails, setting $way_refusal, when it was moved since).
# place_files <from> <prefix> [<mode> <path>]...: puts each file <from>/<name of path> at <path>
# below the prefix, with the mode given ("link" copies a symbolic link as it is): the folder that
# holds it is entered (way_enter), the file is copied into a folder of work made there, given its
# mode and renamed over the name, all by names relative to the folder the process holds, so that no
# folder put in the place of one on the way after it was looked at is followed. Says why and
# returns 1 at the first that cannot be placed (or when the folder was moved meanwhile).
# read_own_list <file>: prints the file when it is a regular file of this account, not a link, of
# at most 1 MiB, that no other account may write (mode), read without waiting on a writer (a FIFO
# gives nothing); returns 1, printing nothing, otherwise.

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
# listing no other member and the primary group of no other account (an account whose primary group
# it is writes what the group may write as much as a member does).
way_own_group() {
  local entry gid others
  if [[ -z "$way_group" ]]; then
    way_group=none
    gid=$(id -g)
    way_me >/dev/null
    entry=$(getent group "$gid" 2>/dev/null || true)
    # name:password:gid:members, and in the accounts' list name:password:uid:gid:...
    if [[ "$entry" == "$way_me:"*":$gid:" || "$entry" == "$way_me:"*":$gid:$way_me" ]] &&
      others=$(getent passwd 2>/dev/null | awk -F: -v gid="$gid" -v uid="$EUID" '$4 == gid && $3 != uid { print $1 }') &&
      [[ -z "$others" ]]; then
      way_group=$gid
    fi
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
      way_refuse "$folder can be written by the group $(way_group_name "$group") (mode $mode)"
      return 1
    fi
  fi
  way_entries "$folder" "$group" "$mode" || return 1
  way_held[$folder]=1
}

# way_group_name <gid>: the group's name, else "gid <n>".
way_group_name() {
  local name
  name=$(getent group "$1" 2>/dev/null) && echo "${name%%:*}" || echo "gid $1"
}

# way_entries <folder> <group> <mode>: whether the folder's access-control entries let no one but
# root, this account and its own group write it, nor (its default entries, which what is made in it
# takes) what is made in it. The mode's group bits are the entries' mask, which the mode's check
# has looked at already; an entry grants what it and the mask (the default mask for a default
# entry) both grant. As with the mode, a folder with the sticky bit may be written by others: they
# cannot replace what is not theirs. Without getfacl (package acl), a folder that has entries at all
# (ls marks it with "+") is refused: what they grant cannot be read.
way_entries() {
  local folder=$1 group=$2 mode=$3 entries line listing tag id rights mask=rw default_mask=rw made_group
  if ! type -P getfacl >/dev/null; then
    listing=$(ls -ldn -- "$folder" 2>/dev/null) || way_refuse "$folder cannot be examined" || return 1
    [[ "${listing:10:1}" != + ]] ||
      way_refuse "$folder has access-control entries, which cannot be read here (getfacl, of the package acl, is missing)" ||
      return 1
    return 0
  fi
  # Only the entries beyond the mode's (--skip-base): nothing for most folders.
  entries=$(getfacl --numeric --absolute-names --omit-header --no-effective --skip-base -- "$folder" 2>/dev/null) ||
    way_refuse "$folder cannot be examined" || return 1
  [[ -n "$entries" ]] || return 0
  while IFS= read -r line; do
    case "$line" in
      mask::*) mask=${line#mask::} ;;
      default:mask::*) default_mask=${line#default:mask::} ;;
    esac
  done <<<"$entries"
  # What the folder's group does not decide, the account's primary group does: a new folder's group.
  made_group=$group
  ((8#$mode & 8#2000)) || made_group=$(id -g)
  while IFS=: read -r tag id rights; do
    case "$tag" in
      default)
        # default:<tag>:<id>:<rights>
        IFS=: read -r tag id rights <<<"$id:$rights"
        [[ "$rights" == *w* ]] || continue
        case "$tag" in
          user)
            [[ -n "$id" && "$id" != 0 && "$id" != "$EUID" && "$default_mask" == *w* ]] || continue
            way_refuse "what is made in $folder can be written by $(way_name "$id") (the default access-control entry user:$id:$rights)"
            return 1
            ;;
          group)
            [[ "$default_mask" == *w* ]] || continue
            if [[ -z "$id" ]] && ! way_own_group "$made_group"; then
              way_refuse "what is made in $folder can be written by the group $(way_group_name "$made_group") (the default access-control entry group::$rights)"
              return 1
            elif [[ -n "$id" ]] && ! way_own_group "$id"; then
              way_refuse "what is made in $folder can be written by the group $(way_group_name "$id") (the default access-control entry group:$id:$rights)"
              return 1
            fi
            ;;
          other)
            way_refuse "what is made in $folder can be written by other accounts (the default access-control entry other::$rights)"
            return 1
            ;;
        esac
        ;;
      user)
        [[ -n "$id" && "$id" != 0 && "$id" != "$EUID" && "$rights" == *w* && "$mask" == *w* ]] || continue
        ((!(8#$mode & 8#1000))) || continue
        way_refuse "$folder can be written by $(way_name "$id") (the access-control entry user:$id:$rights)"
        return 1
        ;;
      group)
        # The folder's own group (group::) is the mode's: looked at already.
        [[ -n "$id" && "$rights" == *w* && "$mask" == *w* ]] || continue
        ((!(8#$mode & 8#1000))) || continue
        way_own_group "$id" && continue
        way_refuse "$folder can be written by the group $(way_group_name "$id") (the access-control entry group:$id:$rights)"
        return 1
        ;;
    esac
  done <<<"$entries"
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

unserved_prefix() {
  local prefix=$1 path options LC_ALL=C
  local -A looked=()
  shift
  if [[ "$prefix" == *[[:cntrl:]]* ]]; then
    echo "its name holds a control character (such as a line feed or a tab), which neither the menu's entry nor the list of what is installed can carry"
  elif ! iconv -f UTF-8 -t UTF-8 <<<"$prefix" >/dev/null 2>&1; then
    echo "its name is not UTF-8 text, which the menu's entry must be"
  elif [[ "$prefix" == *\\* ]]; then
    echo "its name holds a backslash, which CMake takes for a separator of folders"
  elif [[ "$prefix" == *\;* ]]; then
    echo "its name holds a semicolon, which CMake takes for a separator of the paths it installs"
  else
    for path in "$@"; do
      # The mount of the folder, or of the nearest above it that exists.
      while [[ "$path" != / && ! -e "$path" && ! -L "$path" ]]; do
        path=${path%/*}
        [[ -n "$path" ]] || path=/
      done
      [[ -z "${looked[$path]:-}" ]] || continue
      looked[$path]=1
      if ! options=$(findmnt --noheadings --output OPTIONS --target "$path" 2>/dev/null) || [[ -z "$options" ]]; then
        echo "whether the mount of $path runs programs cannot be told (findmnt)"
        return 0
      fi
      if [[ ",$options," == *,noexec,* ]]; then
        echo "$path lies on a mount that runs no programs (noexec)"
        return 0
      fi
    done
    return 1
  fi
}

way_entered=
way_enter() {
  local owner group mode
  way_walk "$1" || return 2
  # Already there (the files of one folder one after the other): entered and checked before.
  [[ "$way_resolved" != "$way_entered" ]] || return 0
  way_entered=
  cd -P -- "$way_resolved" 2>/dev/null || return 1
  if [[ "$(/bin/pwd -P 2>/dev/null)" != "$way_resolved" ]]; then
    way_refuse "the way to $1 changed while it was looked at"
    return 2
  fi
  # The folder entered, looked at afresh: the one at that name when the way was walked may have
  # been put aside since for another.
  if ! read -r owner group mode < <(stat -c '%u %g %a' . 2>/dev/null); then
    way_refuse "$1 cannot be examined"
    return 2
  fi
  way_held[$way_resolved]=
  way_folder "$way_resolved" "$owner" "$group" "$mode" || return 2
  way_entered=$way_resolved
}

way_still_entered() {
  [[ -n "$way_entered" && "$(/bin/pwd -P 2>/dev/null)" == "$way_entered" ]] && return 0
  way_refuse "the way to ${way_entered:-the folder entered} changed while the install wrote into it"
}

place_files() {
  local from=$1 prefix=$2 kind path folder name stage entered
  shift 2
  while (($# >= 2)); do
    kind=$1
    path=$2
    shift 2
    folder=$prefix/${path%/*}
    name=${path##*/}
    entered=0
    way_enter "$folder" || entered=$?
    if ((entered == 1)); then
      echo "$folder cannot be entered"
      return 1
    elif ((entered)); then
      echo "$way_refusal"
      return 1
    fi
    # Every name below is relative to the folder entered, which the process holds: nothing is
    # looked up again from the prefix down.
    if ! stage=$(mktemp -d .install.XXXXXXXX) || [[ "$stage" == */* ]]; then
      echo "$folder: no folder of work could be made there"
      return 1
    fi
    if ! cp -P -- "$from/$name" "$stage/$name" || ! { [[ "$kind" == link ]] || chmod "$kind" -- "$stage/$name"; } ||
      ! mv -f -T -- "$stage/$name" "$name"; then
      rm -rf -- "$stage"
      echo "$folder/$name could not be put in place"
      return 1
    fi
    rmdir -- "$stage"
    if ! way_still_entered; then
      echo "$way_refusal"
      return 1
    fi
  done
}

read_own_list() {
  local owner mode
  [[ -f "$1" && ! -L "$1" ]] || return 1
  read -r owner mode < <(stat -c '%u %a' -- "$1" 2>/dev/null) && [[ "$owner" == "$EUID" ]] && ((!(8#$mode & 8#022))) ||
    return 1
  dd if="$1" iflag=nofollow,nonblock,fullblock bs=1048576 count=1 status=none 2>/dev/null
}
