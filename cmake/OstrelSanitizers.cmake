# Sanitizer builds, each in a folder of its own (scripts/test makes them):
#
#   OSTREL_SANITIZER=address  AddressSanitizer + LeakSanitizer + UndefinedBehaviorSanitizer, the
#                             whole suite and the fuzz corpora's replay (build-asan)
#   OSTREL_SANITIZER=thread   ThreadSanitizer, the suites that run work on threads (build-tsan)
#   OSTREL_SANITIZER=fuzz     clang only: libFuzzer with ASan + UBSan, the fuzz targets alone
#                             for scripts/fuzz (build-fuzz; see ostrel_fuzz_target)
#
# Every finding ends the program: undefined behaviour is not recovered from, so a test fails
# whatever options the environment passes on to the programs it starts.
# The sanitizer trees link their programs at a fixed address (-no-pie). A position-independent
# program carries a relocation for every pointer in its data, and the sanitizers' static data holds
# millions of them (a source location per check): a test program then wrote some 200 MB of pages
# at each start and spent more time starting and stopping than in most of its tests. The checks
# are the same either way.
macro(ostrel_fixed_address_programs)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endmacro()

set(OSTREL_SANITIZER "" CACHE STRING "Sanitizer build: address, thread, fuzz, or empty for none")
set_property(CACHE OSTREL_SANITIZER PROPERTY STRINGS "" address thread fuzz)

if(OSTREL_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  ostrel_fixed_address_programs()
elseif(OSTREL_SANITIZER STREQUAL "thread")
  # ThreadSanitizer does not model a lone atomic_thread_fence, and g++ warns of every one. Ours
  # are Asio's (its fenced handler blocks), whose ordering its scheduler's lock gives as well.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
  ostrel_fixed_address_programs()
elseif(OSTREL_SANITIZER STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzzing build needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  # The libraries are instrumented for coverage; only the fuzz targets link libFuzzer's main.
  # -O1: the fuzzer needs speed; the standard library's assertions of a Debug build stay on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz-targets)
elseif(NOT OSTREL_SANITIZER STREQUAL "")
  message(FATAL_ERROR "OSTREL_SANITIZER is address, thread, fuzz or empty, not '${OSTREL_SANITIZER}'")
endif()

# FuzzedDataProvider.h, which the targets use to cut inputs, comes with clang's libFuzzer
# (libclang-rt-14-dev) in clang's resource folder. That folder also holds clang's own C headers,
# which g++ cannot read, so the replay programs get a copy of the one header in the build folder.
set(OSTREL_FUZZ_INCLUDE_DIR "")
if(OSTREL_BUILD_TESTS AND NOT OSTREL_SANITIZER STREQUAL "fuzz")
  file(GLOB fuzzed_data_providers /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
  list(SORT fuzzed_data_providers COMPARE NATURAL ORDER DESCENDING)
  if(fuzzed_data_providers)
    list(GET fuzzed_data_providers 0 provider)
    set(OSTREL_FUZZ_INCLUDE_DIR ${PROJECT_BINARY_DIR}/fuzz-include)
    configure_file(${provider} ${OSTREL_FUZZ_INCLUDE_DIR}/fuzzer/FuzzedDataProvider.h COPYONLY)
  endif()
endif()

# ostrel_fuzz_target(<name> LINKS <targets>... [CORPUS <folder>])
#
# The fuzz program <name> from <name>.cpp beside the calling list (it defines
# LLVMFuzzerTestOneInput), with its seed corpus in the folder <name>/ beside it (or CORPUS).
# CTest replays the corpus once as "fuzz.<name>":
#   - in the fuzzing build the program is libFuzzer's, and scripts/fuzz runs it for a minute;
#   - in the other builds with tests (Debug, and the ASan + UBSan build CI runs) the target's file
#     is linked with Tests/Fuzz/Replay.cpp, which runs every input of the corpus once, so every
#     corpus is replayed under the sanitizers without a second, clang-built tree.
# The ThreadSanitizer build has no fuzz programs: their inputs run on one thread.
function(ostrel_fuzz_target name)
  if(OSTREL_SANITIZER STREQUAL "thread" OR (NOT OSTREL_SANITIZER STREQUAL "fuzz" AND NOT OSTREL_BUILD_TESTS))
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "LINKS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  if(ARG_CORPUS)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "Fuzz target ${name} has no seed corpus at ${corpus}")
  endif()
  if(OSTREL_SANITIZER STREQUAL "fuzz")
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz-targets ${name})
    # -runs=0: run every input of the corpus once, then stop.
    add_test(NAME fuzz.${name} COMMAND ${name} -runs=0 ${corpus})
    # What scripts/fuzz runs: the program and its corpus, one target per file.
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets/${name}
         CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n")
  else()
    if(NOT OSTREL_FUZZ_INCLUDE_DIR)
      message(FATAL_ERROR "fuzzer/FuzzedDataProvider.h not found: install libclang-rt-14-dev")
    endif()
    if(NOT TARGET ostrel-fuzz-replay)
      add_library(ostrel-fuzz-replay OBJECT ${PROJECT_SOURCE_DIR}/Tests/Fuzz/Replay.cpp)
    endif()
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE ostrel-fuzz-replay)
    target_include_directories(${name} SYSTEM PRIVATE ${OSTREL_FUZZ_INCLUDE_DIR})
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus})
  endif()
  set_tests_properties(fuzz.${name} PROPERTIES RESOURCE_GROUPS "cores:1")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
endfunction()
