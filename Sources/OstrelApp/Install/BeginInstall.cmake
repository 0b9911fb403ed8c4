# The first step of the install (see Sources/OstrelApp/CMakeLists.txt), run by "cmake --install".
#
# Without a prefix given at configure time or to "cmake --install --prefix", a user's install goes
# to ~/.local and root's to /usr/local: the places a desktop looks in for that user's, or every
# user's, applications. Then the folders the install is about to make are noted, so that
# scripts/uninstall removes exactly those and no folder that was there before.
#
# Expects OSTREL_DEFAULT_PREFIX (the prefix CMake chose by itself at configure time, empty when one
# was given) and OSTREL_INSTALL_FOLDERS (the folders files go to, relative to the prefix).
if(OSTREL_DEFAULT_PREFIX AND CMAKE_INSTALL_PREFIX STREQUAL OSTREL_DEFAULT_PREFIX AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND id -u OUTPUT_VARIABLE ostrel_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT ostrel_uid STREQUAL "0" AND NOT "$ENV{HOME}" STREQUAL "")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local")
  endif()
  message(STATUS "Installing Ostrel into ${CMAKE_INSTALL_PREFIX} (--prefix <folder> chooses another)")
endif()

set(OSTREL_NEW_FOLDERS)
if(NOT EXISTS "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  list(APPEND OSTREL_NEW_FOLDERS "${CMAKE_INSTALL_PREFIX}")
endif()
foreach(ostrel_folder IN LISTS OSTREL_INSTALL_FOLDERS)
  while(NOT ostrel_folder STREQUAL "" AND NOT ostrel_folder STREQUAL ".")
    set(ostrel_absolute "${CMAKE_INSTALL_PREFIX}/${ostrel_folder}")
    if(NOT EXISTS "$ENV{DESTDIR}${ostrel_absolute}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${ostrel_absolute}")
      list(APPEND OSTREL_NEW_FOLDERS "${ostrel_absolute}")
    endif()
    get_filename_component(ostrel_folder "${ostrel_folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES OSTREL_NEW_FOLDERS)
