# The last step of the install (see Sources/OstrelApp/CMakeLists.txt), run by "cmake --install"
# after every file of the application is in place: the program's link on the search path, the
# menu's entry, which names the installed program, the uninstall command, and the list of what was
# installed, which scripts/uninstall reads.
#
# What it writes is made first in a folder of its own in the build tree (root's install takes only
# a tree no other account can change, BeginInstall.cmake), with a name nobody can foresee and that
# only this account may enter. Each file is then put in place by
# scripts/prefix-owners.bash (place_files): the folder that holds it is entered once its way is
# looked at and looked at again once entered, the file is copied into a folder of work made there
# and renamed over its name, by names relative to the folder the process holds, so that no link,
# FIFO or folder anyone put at a name or on the way meanwhile takes its writes.
#
# Expects OSTREL_INSTALL_SOURCES (this folder), OSTREL_UNINSTALL (scripts/uninstall of the
# checkout), OSTREL_PREFIX_OWNERS (scripts/prefix-owners.bash), OSTREL_INSTALL_TREE (the build
# tree), and from BeginInstall.cmake OSTREL_NEW_FOLDERS and OSTREL_EARLIER_FILES.

set(ostrel_program "${CMAKE_INSTALL_PREFIX}/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel")
execute_process(COMMAND mktemp -d "${OSTREL_INSTALL_TREE}/.ostrel-install.XXXXXXXX" RESULT_VARIABLE ostrel_failed
                OUTPUT_VARIABLE ostrel_work OUTPUT_STRIP_TRAILING_WHITESPACE)
if(ostrel_failed)
  message(FATAL_ERROR "Ostrel's install could not make its folder of work")
endif()

# bin/ostrel-app: a link that names the program by its whole path, so that it leads there wherever
# it lands (bin may itself be a link, into a folder of dotfiles elsewhere).
file(CREATE_LINK "${ostrel_program}" "${ostrel_work}/ostrel-app" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/ostrel-app")

# The entry's Exec value: the program's path, quoted and escaped as the desktop-entry format wants
# when it holds a reserved character; "%" doubled always. Inside the quotes, a backslash, a double
# quote, a backquote and a dollar sign take a backslash each; the file format's own escaping then
# doubles every backslash.
set(ostrel_exec "${ostrel_program}")
if(ostrel_exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ostrel_exec "${ostrel_exec}")
  string(REPLACE "\\" "\\\\" ostrel_exec "\"${ostrel_exec}\"")
endif()
string(REPLACE "%" "%%" OSTREL_DESKTOP_EXEC "${ostrel_exec}")
configure_file("${OSTREL_INSTALL_SOURCES}/dev.ostrel.app.desktop.in" "${ostrel_work}/dev.ostrel.app.desktop" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/applications/dev.ostrel.app.desktop")

# The uninstall command, <prefix>/bin/ostrel-uninstall: scripts/uninstall with this prefix as its
# own and the checks of scripts/prefix-owners.bash in place of the line that sources them, so that
# it removes this install when the checkout is gone. The prefix is written as a single-quoted shell
# word.
file(READ "${OSTREL_UNINSTALL}" ostrel_uninstall)
file(READ "${OSTREL_PREFIX_OWNERS}" ostrel_owners)
string(REPLACE "'" "'\\''" ostrel_quoted "${CMAKE_INSTALL_PREFIX}")
string(REPLACE "\ninstalled_prefix=\n" "\ninstalled_prefix='${ostrel_quoted}'\n" ostrel_uninstall "${ostrel_uninstall}")
if(NOT ostrel_uninstall MATCHES "\ninstalled_prefix='")
  message(FATAL_ERROR "${OSTREL_UNINSTALL} has no line \"installed_prefix=\" for the installed copy's prefix")
endif()
set(ostrel_sourced "source \"$(dirname \"$0\")/prefix-owners.bash\"\n")
string(FIND "${ostrel_uninstall}" "\n${ostrel_sourced}" ostrel_at)
if(ostrel_at EQUAL -1)
  message(FATAL_ERROR "${OSTREL_UNINSTALL} has no line ${ostrel_sourced} for the checks it needs")
endif()
string(REPLACE "\n${ostrel_sourced}" "\n${ostrel_owners}" ostrel_uninstall "${ostrel_uninstall}")
file(WRITE "${ostrel_work}/ostrel-uninstall" "${ostrel_uninstall}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/ostrel-uninstall")

# One line per file installed ("file <path>") and per folder the install made ("folder <path>"),
# deepest first, with the prefix on the first line; the files and folders of the install before
# that are still there (BeginInstall.cmake) are listed too, so that the uninstall removes what an
# older version installed and this one no longer does. Readable by all, written only by the account
# that installed, whatever the umask: root's uninstall obeys no list another account could have
# changed. It is put in place last, renamed over its name, so that whatever lies at that name is
# replaced, never written through.
set(ostrel_manifest "${CMAKE_INSTALL_PREFIX}/lib/ostrel/install-manifest.txt")
set(ostrel_files ${CMAKE_INSTALL_MANIFEST_FILES} ${OSTREL_EARLIER_FILES})
list(REMOVE_DUPLICATES ostrel_files)
list(REMOVE_ITEM ostrel_files "${ostrel_manifest}")
set(ostrel_lines "prefix ${CMAKE_INSTALL_PREFIX}\n")
foreach(ostrel_file IN LISTS ostrel_files)
  string(APPEND ostrel_lines "file ${ostrel_file}\n")
endforeach()
string(APPEND ostrel_lines "file ${ostrel_manifest}\n")
list(SORT OSTREL_NEW_FOLDERS ORDER DESCENDING)
foreach(ostrel_folder IN LISTS OSTREL_NEW_FOLDERS)
  string(APPEND ostrel_lines "folder ${ostrel_folder}\n")
endforeach()
file(WRITE "${ostrel_work}/install-manifest.txt" "${ostrel_lines}")

execute_process(COMMAND bash -c [[source "$1" && shift && place_files "$@"]] prefix-owners "${OSTREL_PREFIX_OWNERS}"
                        "${ostrel_work}" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}"
                        link bin/ostrel-app 0644 share/applications/dev.ostrel.app.desktop
                        0755 bin/ostrel-uninstall 0644 lib/ostrel/install-manifest.txt
                RESULT_VARIABLE ostrel_failed OUTPUT_VARIABLE ostrel_refusal OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${ostrel_work}")
if(NOT ostrel_failed EQUAL 0)
  message(FATAL_ERROR "Ostrel is not wholly installed in ${CMAKE_INSTALL_PREFIX}: ${ostrel_refusal}")
endif()
foreach(ostrel_placed bin/ostrel-app share/applications/dev.ostrel.app.desktop bin/ostrel-uninstall
                      lib/ostrel/install-manifest.txt)
  message(STATUS "Installing: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ostrel_placed}")
endforeach()
message(STATUS "Installed Ostrel in ${CMAKE_INSTALL_PREFIX}: bin/ostrel-app, the menu's entry "
               "share/applications/dev.ostrel.app.desktop, and bin/ostrel-uninstall, which removes it")
