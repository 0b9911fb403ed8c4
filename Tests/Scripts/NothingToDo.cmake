# Fails when building TARGETS of the built TREE a second time runs any step: once they are up to
# date, a build with nothing changed has nothing to do for them ("ninja: no work to do"). The first
# build brings them up to date (in a tree just built, it does nothing either).
#   cmake -DTREE=<build tree> -DTARGETS=<target;...> -P NothingToDo.cmake
foreach(round first second)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target ${TARGETS}
                  OUTPUT_VARIABLE steps ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building ${TARGETS} failed:\n${steps}${errors}")
  endif()
endforeach()
if(NOT steps MATCHES "ninja: no work to do")
  message(FATAL_ERROR "building ${TARGETS} again, with nothing changed, ran:\n${steps}${errors}")
endif()
