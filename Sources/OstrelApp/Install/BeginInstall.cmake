# The install's step before any file is placed (see Sources/OstrelApp/CMakeLists.txt), run by
# "cmake --install" once the prefix is chosen (cmake/OstrelInstallPrefix.cmake): notes the folders
# the install makes, so that scripts/uninstall removes those when they are empty and no folder that
# was there before Ostrel.
#
# A folder is Ostrel's when this install makes it, or when the install before it into the same
# prefix did (its manifest says so): a second install finds the folders there already and must
# not take them for someone else's. Only the folders this install could make are carried over:
# those of OSTREL_INSTALL_FOLDERS, the folders between them and the prefix, the prefix, and the
# folders above the prefix. Those above the prefix are noted when the install makes them too
# (~/opt for the prefix ~/opt/ostrel2), up to the first that exists.
#
# Before that, the install refuses a prefix where a folder on the way to it, or to a folder it
# writes into, belongs to another account or may be written by other accounts
# (scripts/prefix-owners.bash): that account could plant links there that turn root's writes and
# modes onto root's own files. And every file is copied again even when CMake finds it up to date:
# for a file it finds up to date CMake only sets the mode, and it sets it through a link at that
# name (onto whatever the link leads to), where a copy replaces the link.
#
# Expects OSTREL_INSTALL_FOLDERS (the folders files go to, relative to the prefix) and
# OSTREL_PREFIX_OWNERS (scripts/prefix-owners.bash).
cmake_policy(VERSION 3.25)  # an install script has no policies of its own (if(... IN_LIST ...))

set(ostrel_checked "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(ostrel_folder IN LISTS OSTREL_INSTALL_FOLDERS)
  list(APPEND ostrel_checked "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ostrel_folder}")
endforeach()
execute_process(COMMAND bash -c [[source "$1" && shift && foreign_folder "$@"]] prefix-owners
                        "${OSTREL_PREFIX_OWNERS}" ${ostrel_checked}
                RESULT_VARIABLE ostrel_foreign OUTPUT_VARIABLE ostrel_refusal
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(ostrel_foreign EQUAL 0)
  message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: ${ostrel_refusal}, and "
                      "an install writes only where no other account can put a link on its way. "
                      "Install as the account that owns the prefix, or choose another.")
elseif(NOT ostrel_foreign EQUAL 1)
  message(FATAL_ERROR "Ostrel is not installed in ${CMAKE_INSTALL_PREFIX}: the owners of the folders "
                      "on the way could not be checked (${OSTREL_PREFIX_OWNERS}: ${ostrel_foreign})")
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
# takes nothing from a list another account could have written).
set(ostrel_earlier "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/ostrel/install-manifest.txt")
set(ostrel_lines)
if(EXISTS "${ostrel_earlier}" AND NOT IS_SYMLINK "${ostrel_earlier}" AND NOT IS_DIRECTORY "${ostrel_earlier}")
  execute_process(COMMAND id -u OUTPUT_VARIABLE ostrel_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND stat -c %u -- "${ostrel_earlier}" OUTPUT_VARIABLE ostrel_owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ostrel_owner STREQUAL ostrel_uid)
    file(STRINGS "${ostrel_earlier}" ostrel_lines LIMIT_INPUT 1048576)
  endif()
endif()
if(ostrel_lines)
  list(GET ostrel_lines 0 ostrel_first)
  if(ostrel_first STREQUAL "prefix ${CMAKE_INSTALL_PREFIX}")
    foreach(ostrel_line IN LISTS ostrel_lines)
      if(ostrel_line MATCHES "^folder (.+)$" AND CMAKE_MATCH_1 IN_LIST ostrel_possible)
        list(APPEND OSTREL_NEW_FOLDERS "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endif()
list(REMOVE_DUPLICATES OSTREL_NEW_FOLDERS)
