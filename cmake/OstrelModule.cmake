# ostrel_module(<target> [FOLDER <folder>] [LINKS <targets>...])
#
# Defines the library of one module from every .cpp under Sources/<dir>/ (the folder is the
# CMake list's own folder), or under its FOLDER when a module builds several libraries. Headers
# are included as "<Module>/<Area>/<Type>.h", so the include root is Sources/.
function(ostrel_module target)
  cmake_parse_arguments(ARG "" "FOLDER" "LINKS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDER)
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  list(FILTER sources EXCLUDE REGEX "/tools/")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

# ostrel_tests(<module> [NAME <executable>] [FOLDER <folder>] [LINKS <targets>...])
#
# One GoogleTest executable (default <module>Tests) from every .cpp under the test list's folder,
# or under its FOLDER when a module has several test programs. Tests/ and that folder are on the
# include path; the fixtures folder is passed to the tests as OSTREL_FIXTURES.
function(ostrel_tests module)
  cmake_parse_arguments(ARG "" "NAME;FOLDER" "LINKS" ${ARGN})
  set(target ${module}Tests)
  if(ARG_NAME)
    set(target ${ARG_NAME})
  endif()
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDER)
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${module} ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Tests ${folder})
  target_compile_definitions(${target} PRIVATE
    OSTREL_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/Fixtures"
    OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
