# The last step of the install (see Sources/OstrelApp/CMakeLists.txt), run by "cmake --install"
# after every file of the application is in place: the menu's entry, which names the installed
# program, and the list of what was installed, which scripts/uninstall reads.
#
# Expects OSTREL_INSTALL_SOURCES (this folder), OSTREL_INSTALL_WORK (a folder of the build tree)
# and OSTREL_NEW_FOLDERS (from BeginInstall.cmake).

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
file(WRITE "$ENV{DESTDIR}${ostrel_manifest}" "${ostrel_lines}")
message(STATUS "Installed Ostrel in ${CMAKE_INSTALL_PREFIX}: bin/ostrel-app, and the menu's entry "
               "share/applications/dev.ostrel.app.desktop")
