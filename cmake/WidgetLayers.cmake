# Checks that the application's widget folders include each other in one direction only.
#
#   cmake -DAPP=<Sources/OstrelApp> -P WidgetLayers.cmake
#
# Lists every include from one folder of Widgets/ (or main.cpp) into another, then fails when a
# folder includes one of a layer above it, when folders include each other (a cycle, possible only
# between the pages of one layer), when a folder belongs to no layer, or when the Qt-free models
# include a widget. The layers, top to bottom, are the ones Sources/OstrelApp/README.md draws.
cmake_minimum_required(VERSION 3.25)

set(layers
  "main"                                                          # the executable's entry
  "Shell"                                                         # the composition
  "MainWindow"                                                    # the window
  "Monitor,Memory,Pulse,Disk,Space,Apps,Browser,Agents,Settings"  # the pages, one folder per area
  "Components"                                                    # the shared building blocks
  "Support")                                                      # painting, animation, accessibility

if(NOT APP)
  message(FATAL_ERROR "Pass -DAPP=<the Sources/OstrelApp folder>")
endif()

set(rank 0)
foreach(layer IN LISTS layers)
  string(REPLACE "," ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(failures "")
file(GLOB_RECURSE files RELATIVE ${APP}/Widgets ${APP}/Widgets/*.h ${APP}/Widgets/*.cpp)
list(SORT files)
set(sources "")
foreach(file IN LISTS files)
  list(APPEND sources "Widgets/${file}")
endforeach()
list(APPEND sources main.cpp)

set(edges "")
foreach(source IN LISTS sources)
  if(source STREQUAL "main.cpp")
    set(from main)
  else()
    string(REGEX REPLACE "^Widgets/([^/]+)/.*" "\\1" from "${source}")
  endif()
  if(NOT DEFINED rank_${from})
    list(APPEND failures "${source}: the folder ${from} belongs to no layer")
    continue()
  endif()
  file(STRINGS ${APP}/${source} includes REGEX "^#include \"OstrelApp/Widgets/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"OstrelApp/Widgets/([^/]+)/.*" "\\1" to "${line}")
    if(to STREQUAL from)
      continue()
    endif()
    list(APPEND edges "${from}>${to}")
    if(NOT DEFINED rank_${to})
      list(APPEND failures "${source}: includes ${to}, a folder of no layer")
    elseif(rank_${to} LESS rank_${from})
      list(APPEND failures "${source}: ${from} includes ${to}, which stands above it")
    endif()
  endforeach()
endforeach()

# What includes what, once per pair of folders.
list(REMOVE_DUPLICATES edges)
list(SORT edges)
foreach(edge IN LISTS edges)
  string(REPLACE ">" " -> " shown "${edge}")
  message(STATUS "${shown}")
endforeach()

# A cycle: strip the includes into folders that include no remaining folder, and those out of
# folders no remaining folder includes, until none is left to strip; the edges left over run in a
# circle.
set(remaining ${edges})
while(TRUE)
  set(stripped FALSE)
  set(sources_left "")
  set(targets_left "")
  foreach(edge IN LISTS remaining)
    string(REGEX REPLACE ">.*" "" from "${edge}")
    string(REGEX REPLACE ".*>" "" to "${edge}")
    list(APPEND sources_left ${from})
    list(APPEND targets_left ${to})
  endforeach()
  set(kept "")
  foreach(edge IN LISTS remaining)
    string(REGEX REPLACE ">.*" "" from "${edge}")
    string(REGEX REPLACE ".*>" "" to "${edge}")
    if(to IN_LIST sources_left AND from IN_LIST targets_left)
      list(APPEND kept ${edge})
    else()
      set(stripped TRUE)
    endif()
  endforeach()
  set(remaining ${kept})
  if(NOT stripped)
    break()
  endif()
endwhile()
foreach(edge IN LISTS remaining)
  string(REPLACE ">" " -> " shown "${edge}")
  list(APPEND failures "${shown}: in a circle of folders that include each other")
endforeach()

# The models are below every widget.
file(GLOB_RECURSE models RELATIVE ${APP} ${APP}/Models/*.h ${APP}/Models/*.cpp)
foreach(model IN LISTS models)
  file(STRINGS ${APP}/${model} includes REGEX "^#include \"OstrelApp/Widgets/")
  if(includes)
    list(APPEND failures "${model}: a model includes a widget")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The widget layers are crossed:\n  ${text}")
endif()
message(STATUS "The widget folders include downward only")
