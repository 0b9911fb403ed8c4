# Sourced by scripts/install, and run by the install's first step (Sources/OstrelApp/Install/
# BeginInstall.cmake): whether another account could redirect what an install writes into a
# prefix. An account that owns a folder on the way, or may write into one, can put a link where
# the install writes and turn the install's writes and modes onto files it could not touch itself
# (root's, when root installs).
#
# foreign_folder <folder>...: says, as the end of a sentence, the first folder on the way to each
# <folder> (an absolute path, which may not exist yet: the way to its nearest existing folder, as
# the kernel resolves it, is checked) that belongs to an account other than root and the one
# running this, or that other accounts may write without the sticky bit ("/home/alice/.local
# belongs to alice, not to root"), and returns 0. Returns 1, saying nothing, when every folder is
# the running account's or root's, and written by no one else.
foreign_folder() {
  local uid me path folder owner mode name
  uid=$(id -u)
  me=$(id -nu 2>/dev/null || echo "uid $uid")
  for path in "$@"; do
    folder=$path
    while [[ ! -e "$folder" && "$folder" == /?* ]]; do
      folder=${folder%/*}
      [[ -n "$folder" ]] || folder=/
    done
    folder=$(realpath -e -- "$folder" 2>/dev/null) || continue
    while :; do
      if ! read -r owner mode < <(stat -c '%u %a' -- "$folder" 2>/dev/null); then
        echo "$folder cannot be examined"
        return 0
      fi
      if [[ "$owner" != 0 && "$owner" != "$uid" ]]; then
        name=$(id -nu "$owner" 2>/dev/null || echo "uid $owner")
        echo "$folder belongs to $name, not to $me"
        return 0
      fi
      if ((8#$mode & 8#002 && !(8#$mode & 8#1000))); then
        echo "$folder can be written by other accounts (mode $mode)"
        return 0
      fi
      [[ "$folder" != / ]] || break
      folder=${folder%/*}
      [[ -n "$folder" ]] || folder=/
    done
  done
  return 1
}
