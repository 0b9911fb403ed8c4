# ostrel_install_prefix()
#
# Adds the install's first step: without a prefix given at configure time or to "cmake --install
# --prefix", a user's install goes to ~/.local and root's to /usr/local, the places a desktop looks
# in for that user's, or every user's, applications.
#
# CMake says that it chose the prefix by itself (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT) only
# when it configures a tree for the first time, so the tree remembers that choice for every later
# configure. At install time, "--prefix" defines CMAKE_INSTALL_PREFIX as a cache entry of the
# install script, which is how a prefix given there is told from the tree's default, even when it
# names the same folder.
function(ostrel_install_prefix)
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(OSTREL_DEFAULT_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL
      "The install prefix CMake chose when it first configured this tree (empty: one was given)")
  elseif(NOT DEFINED CACHE{OSTREL_DEFAULT_PREFIX})
    set(OSTREL_DEFAULT_PREFIX "" CACHE INTERNAL
      "The install prefix CMake chose when it first configured this tree (empty: one was given)")
  endif()
  install(CODE "set(OSTREL_DEFAULT_PREFIX \"${OSTREL_DEFAULT_PREFIX}\")")
  install(CODE [[
if(OSTREL_DEFAULT_PREFIX AND NOT DEFINED CACHE{CMAKE_INSTALL_PREFIX}
   AND CMAKE_INSTALL_PREFIX STREQUAL OSTREL_DEFAULT_PREFIX AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND id -u OUTPUT_VARIABLE ostrel_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT ostrel_uid STREQUAL "0" AND NOT "$ENV{HOME}" STREQUAL "")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local")
  endif()
  message(STATUS "Installing Ostrel into ${CMAKE_INSTALL_PREFIX} (--prefix <folder> chooses another)")
endif()
]])
endfunction()
