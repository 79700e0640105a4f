# GoogleTest for the tests: the installed package when there is one for the
# target, otherwise built here from the sources that Debian's libgtest-dev
# ships (a cross build finds no GoogleTest built for its target). Sets
# KNAPSACK_GTEST_FOUND; a build without GoogleTest still builds the program.
include_guard(GLOBAL)

option(KNAPSACK_REQUIRE_GTEST "Fail the configure when the tests are on and GoogleTest is missing" OFF)
set(KNAPSACK_GTEST_FOUND OFF)
find_package(GTest QUIET)
if(GTest_FOUND)
  set(KNAPSACK_GTEST_FOUND ON)
  return()
endif()

set(KNAPSACK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build when no package is found")
if(NOT EXISTS ${KNAPSACK_GTEST_SOURCE_DIR}/CMakeLists.txt)
  if(KNAPSACK_REQUIRE_GTEST)
    message(FATAL_ERROR "GoogleTest not found: install libgtest-dev")
  endif()
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${KNAPSACK_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(KNAPSACK_GTEST_FOUND ON)
