# GoogleTest is built from Debian's source package for both builds, so the MinGW tests and the
# sanitized host tests each get a matching build of it.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gmock ALIAS gmock)
endif()
include(GoogleTest)

# Registers every test case of a GoogleTest executable with CTest; on Windows the executable
# runs under wine through CROSSCOMPILING_EMULATOR.
function(qolu_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${ARGN})
endfunction()

# Gives tests a COST, so that CTest starts the long ones first in a parallel run instead of
# whenever their turn comes. CTest orders the others by its record of earlier runs in the build
# folder; a fresh build has none. NAME COST pairs, names as CTest lists them; the file is read
# after the discovered tests have been added.
#   qolu_test_costs(NAME COST [NAME COST]...)
function(qolu_test_costs)
  set(text "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name cost)
    string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES COST ${cost})\n")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_costs.cmake)
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
