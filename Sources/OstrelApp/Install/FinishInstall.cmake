# The last step of the install (see Sources/OstrelApp/CMakeLists.txt), run by "cmake --install"
# after every file of the application is in place: the menu's entry, which names the installed
# program, and the list of what was installed, which scripts/uninstall reads.
#
# Expects OSTREL_INSTALL_SOURCES (this folder), OSTREL_INSTALL_WORK (a folder of the build tree),
# OSTREL_UNINSTALL (scripts/uninstall of the checkout) and OSTREL_NEW_FOLDERS (from
# BeginInstall.cmake).

# The entry's Exec value: the program's path, quoted and escaped as the desktop-entry format wants
# when it holds a reserved character ("%" doubled always).
set(ostrel_exec "${CMAKE_INSTALL_PREFIX}/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel")
if(ostrel_exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ostrel_exec "${ostrel_exec}")
  string(REPLACE "\\" "\\\\" ostrel_exec "\"${ostrel_exec}\"")
endif()
string(REPLACE "%" "%%" OSTREL_DESKTOP_EXEC "${ostrel_exec}")
configure_file("${OSTREL_INSTALL_SOURCES}/dev.ostrel.app.desktop.in"
               "${OSTREL_INSTALL_WORK}/dev.ostrel.app.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${OSTREL_INSTALL_WORK}/dev.ostrel.app.desktop")

# The uninstall command, <prefix>/bin/ostrel-uninstall: scripts/uninstall with this prefix as its
# own, so that it removes this install when the checkout is gone. The prefix is written as a
# single-quoted shell word.
file(READ "${OSTREL_UNINSTALL}" ostrel_uninstall)
string(REPLACE "'" "'\\''" ostrel_quoted "${CMAKE_INSTALL_PREFIX}")
string(REPLACE "\ninstalled_prefix=\n" "\ninstalled_prefix='${ostrel_quoted}'\n" ostrel_uninstall "${ostrel_uninstall}")
if(NOT ostrel_uninstall MATCHES "\ninstalled_prefix='")
  message(FATAL_ERROR "${OSTREL_UNINSTALL} has no line \"installed_prefix=\" for the installed copy's prefix")
endif()
file(WRITE "${OSTREL_INSTALL_WORK}/ostrel-uninstall" "${ostrel_uninstall}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM
     FILES "${OSTREL_INSTALL_WORK}/ostrel-uninstall")

# One line per file installed ("file <path>") and per folder the install made ("folder <path>"),
# deepest first, with the prefix on the first line.
set(ostrel_manifest "${CMAKE_INSTALL_PREFIX}/lib/ostrel/install-manifest.txt")
set(ostrel_lines "prefix ${CMAKE_INSTALL_PREFIX}\n")
foreach(ostrel_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(APPEND ostrel_lines "file ${ostrel_file}\n")
endforeach()
string(APPEND ostrel_lines "file ${ostrel_manifest}\n")
list(SORT OSTREL_NEW_FOLDERS ORDER DESCENDING)
foreach(ostrel_folder IN LISTS OSTREL_NEW_FOLDERS)
  string(APPEND ostrel_lines "folder ${ostrel_folder}\n")
endforeach()
# Readable by all, written only by the account that installed, whatever the umask: root's
# uninstall obeys no list another account could have changed. It is written beside its place and
# renamed over it, so that a link at its name is replaced rather than written through.
set(ostrel_written "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/ostrel/.install-manifest.txt.new")
file(REMOVE "${ostrel_written}")
file(WRITE "${ostrel_written}" "${ostrel_lines}")
file(CHMOD "${ostrel_written}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${ostrel_written}" "$ENV{DESTDIR}${ostrel_manifest}")
message(STATUS "Installed Ostrel in ${CMAKE_INSTALL_PREFIX}: bin/ostrel-app, the menu's entry "
               "share/applications/dev.ostrel.app.desktop, and bin/ostrel-uninstall, which removes it")
