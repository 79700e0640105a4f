# BUILD_TESTING is on but GoogleTest is missing: the program is built, and
# both the configure and ctest say that the tests were skipped, so that a
# plain build never looks as if it had passed them.
set(KNAPSACK_SKIP_TEXT "GoogleTest not found (install libgtest-dev): the tests are skipped")
message(STATUS "${KNAPSACK_SKIP_TEXT}")
add_test(NAME tests_skipped COMMAND ${CMAKE_COMMAND} -E echo "${KNAPSACK_SKIP_TEXT}")
set_tests_properties(tests_skipped PROPERTIES SKIP_REGULAR_EXPRESSION "tests are skipped")
