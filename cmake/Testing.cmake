# Test helpers: GoogleTest built from source for the toolchain in use, one test
# binary per subsystem, libFuzzer targets run for a bounded time.

set(VEXO_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs in the test suite")

if(VEXO_TESTS AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# vexo_add_test(<name> SOURCES <file>... [LIBS <lib>...] [COMMAND <wrapper>...]
#               [LABELS <label>...] [OBJECTS])
# Builds <name> linked with libvexo and gtest_main, and registers it with ctest.
# COMMAND runs the binary through a wrapper (for example a network namespace).
# OBJECTS links the library's objects instead of the shared library; the test then brings
# the library's allocator (the seam tests/support/alloc_seam.cpp).
function(vexo_add_test name)
  cmake_parse_arguments(T "OBJECTS" "" "SOURCES;LIBS;COMMAND;LABELS" ${ARGN})
  if(NOT VEXO_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_OBJECTS)
    target_link_libraries(${name} PRIVATE vexo_objects)
  else()
    target_link_libraries(${name} PRIVATE vexo)
  endif()
  target_link_libraries(${name} PRIVATE vexo_test_support gmock gtest_main ${T_LIBS})
  target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_COMMAND)
    add_test(NAME ${name} COMMAND ${T_COMMAND} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# vexo_add_seam(<seam>... [INCLUDES <dir>...] [OPTIONS <option>...])
# Builds each tests/support/<seam>_seam.cpp as the object library seam_<seam>, which a
# test links with $<TARGET_OBJECTS:seam_<seam>>. INCLUDES and OPTIONS add include
# directories and compile options to the tests' own.
function(vexo_add_seam)
  cmake_parse_arguments(S "" "" "INCLUDES;OPTIONS" ${ARGN})
  foreach(seam ${S_UNPARSED_ARGUMENTS})
    add_library(seam_${seam} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/${seam}_seam.cpp)
    target_include_directories(seam_${seam} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${S_INCLUDES})
    target_compile_options(seam_${seam} PRIVATE ${VEXO_WARNINGS} ${S_OPTIONS})
  endforeach()
endfunction()

# vexo_add_fuzzer(<name> SOURCES <file>... SEEDS <dir>)
# A libFuzzer target; ctest runs it for VEXO_FUZZ_SECONDS from the seed corpus,
# writing what it finds into the build tree, never into the repository.
function(vexo_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES" ${ARGN})
  if(NOT VEXO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE vexo)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
           COMMAND ${name} ${corpus} ${F_SEEDS} -max_total_time=${VEXO_FUZZ_SECONDS}
                   -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
