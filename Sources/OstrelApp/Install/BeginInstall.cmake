# The install's step before any file is placed (see Sources/OstrelApp/CMakeLists.txt), run by
# "cmake --install" once the prefix is chosen (cmake/OstrelInstallPrefix.cmake): makes sure that no
# other account can redirect what the install writes, makes the folders the install writes into,
# and notes the folders it makes, so that scripts/uninstall removes those when they are empty and
# no folder that was there before Ostrel.
#
# The install refuses a prefix where anything on the way to it, or to a folder it writes into,
# could be changed by another account (scripts/prefix-owners.bash: every folder from / down looked
# at as it lies, each root's or the installing account's and written by no one else, a link only
# when it is theirs): that account could plant links there that turn the install's writes and
# modes onto files it may not touch. Root also installs only from a build tree no other account
# can change: CMake writes its own list of what it installed there, which would be root's file in
# that account's tree, written through whatever link that account put at its name.
#
# The folders are then made here, one name at a time and each 0755 whatever the umask, and the
# ways are looked at again: a folder another account made first (in a folder anyone may write,
# such as /tmp) is refused instead of written into. Every file is copied again even when CMake
# finds it up to date: for a file it finds up to date CMake only sets the mode, and it sets it
# through a link at that name (onto whatever the link leads to), where a copy replaces the link.
#
# A folder is Ostrel's when this install makes it, or when the install before it into the same
# prefix did (its manifest says so): a second install finds the folders there already and must
# not take them for someone else's. Only the folders this install could make are carried over:
# those of OSTREL_INSTALL_FOLDERS, the folders between them and the prefix, the prefix, and the
# folders above the prefix. Those above the prefix are noted when the install makes them too
# (~/opt for the prefix ~/opt/ostrel2), up to the first that exists.
#
# Expects OSTREL_INSTALL_FOLDERS (the folders files go to, relative to the prefix),
# OSTREL_PREFIX_OWNERS (scripts/prefix-owners.bash) and OSTREL_INSTALL_TREE (the build tree).
cmake_policy(VERSION 3.25)  # an install script has no policies of its own (if(... IN_LIST ...))

set(ostrel_checked "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(ostrel_folder IN LISTS OSTREL_INSTALL_FOLDERS)
  list(APPEND ostrel_checked "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ostrel_folder}")
endforeach()

# ostrel_refuse_foreign(<what it checks> <path>...): ends the install with a sentence when the way
# to a path could be changed by another account.
function(ostrel_refuse_foreign ostrel_what)
  execute_process(COMMAND bash -c [[source "$1" && shift && foreign_folder "$@"]] prefix-owners
                          "${OSTREL_PREFIX_OWNERS}" ${ARGN}
                  RESULT_VARIABLE ostrel_foreign OUTPUT_VARIABLE ostrel_refusal
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(ostrel_foreign EQUAL 0 AND ostrel_what STREQUAL "tree")
    message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: root installs only from a "
                        "build tree no other account can change, and ${ostrel_refusal} (CMake writes "
                        "into the tree it installs from). Run scripts/install as root, which builds in "
                        "a folder of root's own, or install as that account into its own prefix.")
  elseif(ostrel_foreign EQUAL 0)
    message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: ${ostrel_refusal}, and "
                        "an install writes only where no other account can put a link on its way. "
                        "Install as the account that owns the prefix, or choose another.")
  elseif(NOT ostrel_foreign EQUAL 1)
    message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: the owners of the folders "
                        "on the way could not be checked (${OSTREL_PREFIX_OWNERS}: ${ostrel_foreign})")
  endif()
endfunction()

# A prefix the install cannot serve (a name the menu's entry, the manifest or CMake's lists cannot
# carry, a mount that runs no programs) is refused before anything is written.
execute_process(COMMAND bash -c [[source "$1" && shift && unserved_prefix "$@"]] prefix-owners
                        "${OSTREL_PREFIX_OWNERS}" "${CMAKE_INSTALL_PREFIX}" ${ostrel_checked}
                RESULT_VARIABLE ostrel_unserved OUTPUT_VARIABLE ostrel_refusal OUTPUT_STRIP_TRAILING_WHITESPACE)
if(ostrel_unserved EQUAL 0)
  message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: ${ostrel_refusal}. Nothing was "
                      "written; choose another prefix.")
elseif(NOT ostrel_unserved EQUAL 1)
  message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: whether the install can serve it "
                      "could not be checked (${OSTREL_PREFIX_OWNERS}: ${ostrel_unserved})")
endif()

ostrel_refuse_foreign(prefix ${ostrel_checked})
execute_process(COMMAND id -u OUTPUT_VARIABLE ostrel_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(ostrel_uid STREQUAL "0")
  ostrel_refuse_foreign(tree "${OSTREL_INSTALL_TREE}")
endif()
set(ENV{CMAKE_INSTALL_ALWAYS} 1)

set(ostrel_possible)
set(OSTREL_NEW_FOLDERS)
set(ostrel_folder "${CMAKE_INSTALL_PREFIX}")
set(ostrel_above 1)
while(ostrel_above)
  list(APPEND ostrel_possible "${ostrel_folder}")
  if(NOT EXISTS "$ENV{DESTDIR}${ostrel_folder}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${ostrel_folder}")
    list(APPEND OSTREL_NEW_FOLDERS "${ostrel_folder}")
  endif()
  get_filename_component(ostrel_parent "${ostrel_folder}" DIRECTORY)
  if(ostrel_parent STREQUAL ostrel_folder OR ostrel_parent STREQUAL "")
    set(ostrel_above 0)
  endif()
  set(ostrel_folder "${ostrel_parent}")
endwhile()
foreach(ostrel_folder IN LISTS OSTREL_INSTALL_FOLDERS)
  while(NOT ostrel_folder STREQUAL "" AND NOT ostrel_folder STREQUAL ".")
    set(ostrel_absolute "${CMAKE_INSTALL_PREFIX}/${ostrel_folder}")
    list(APPEND ostrel_possible "${ostrel_absolute}")
    if(NOT EXISTS "$ENV{DESTDIR}${ostrel_absolute}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${ostrel_absolute}")
      list(APPEND OSTREL_NEW_FOLDERS "${ostrel_absolute}")
    endif()
    get_filename_component(ostrel_folder "${ostrel_folder}" DIRECTORY)
  endwhile()
endforeach()

# The manifest of the install before, when it is of this prefix and this account wrote it (root
# takes nothing from a list another account could have written), read without waiting on a FIFO.
# What it lists and is still there is listed again, as the uninstall would take it: a file below
# the prefix, a folder below it or one of the folders this install could have made above it, none
# with "." or ".." for a name. An update that no longer installs a file of an earlier version so
# still lists it, and the uninstall removes it and the folders made for it.
set(OSTREL_EARLIER_FILES)
execute_process(COMMAND bash -c [[source "$1" && read_own_list "$2"]] prefix-owners "${OSTREL_PREFIX_OWNERS}"
                        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/ostrel/install-manifest.txt"
                OUTPUT_VARIABLE ostrel_earlier ERROR_QUIET)
string(REPLACE ";" "\\;" ostrel_earlier "${ostrel_earlier}")
string(REPLACE "\n" ";" ostrel_lines "${ostrel_earlier}")
if(ostrel_lines)
  list(GET ostrel_lines 0 ostrel_first)
  if(ostrel_first STREQUAL "prefix ${CMAKE_INSTALL_PREFIX}")
    string(LENGTH "${CMAKE_INSTALL_PREFIX}/" ostrel_length)
    foreach(ostrel_line IN LISTS ostrel_lines)
      if(NOT ostrel_line MATCHES "^(file|folder) ([^\\;]+)$")
        continue()
      endif()
      set(ostrel_kind "${CMAKE_MATCH_1}")
      set(ostrel_path "${CMAKE_MATCH_2}")
      string(SUBSTRING "${ostrel_path}" 0 ${ostrel_length} ostrel_start)
      set(ostrel_below NO)
      if(ostrel_start STREQUAL "${CMAKE_INSTALL_PREFIX}/" AND NOT "${ostrel_path}/" MATCHES "/\\.\\.?/|//")
        set(ostrel_below YES)
      endif()
      set(ostrel_there "$ENV{DESTDIR}${ostrel_path}")
      if(ostrel_kind STREQUAL "folder" AND (ostrel_path IN_LIST ostrel_possible OR
         (ostrel_below AND IS_DIRECTORY "${ostrel_there}" AND NOT IS_SYMLINK "${ostrel_there}")))
        list(APPEND OSTREL_NEW_FOLDERS "${ostrel_path}")
      elseif(ostrel_kind STREQUAL "file" AND ostrel_below AND (EXISTS "${ostrel_there}" OR IS_SYMLINK "${ostrel_there}"))
        list(APPEND OSTREL_EARLIER_FILES "${ostrel_path}")
      endif()
    endforeach()
  endif()
endif()
list(REMOVE_DUPLICATES OSTREL_NEW_FOLDERS)

# The folders, made one name at a time, 0755; then every way once more, now that each is there.
execute_process(COMMAND bash -c [[source "$1" && shift && make_folders "$@"]] prefix-owners
                        "${OSTREL_PREFIX_OWNERS}" ${ostrel_checked})
ostrel_refuse_foreign(prefix ${ostrel_checked})
