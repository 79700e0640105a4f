#!/bin/sh
# Static checks of the program's own code (every room: app/ arith/ console/ faults/
# knapsack/ numbers/ platform/ workers/):
# clang-tidy with the committed .clang-tidy, then cppcheck, then that tests/reference/
# keeps a copy of the ordering's rule of its own. Any finding fails.
# Needs: clang-tidy, cppcheck, cmake, ninja-build.
set -eu
cd "$(dirname "$0")/.."
build=build/static
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
sources="$(ls app/*.cpp arith/*.cpp console/*.cpp faults/*.cpp knapsack/*.cpp numbers/*.cpp platform/posix.cpp workers/*.cpp)"
echo "== clang-tidy"
status=0
# shellcheck disable=SC2086
clang-tidy -p "$build" --quiet $sources >"$build/clang-tidy.log" 2>&1 || status=1
grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$build/clang-tidy.log" || true
[ "$status" -eq 0 ] || { echo "clang-tidy found problems"; exit 1; }
echo "== cppcheck"
# platform/win32.cpp is left to the Windows build, which has its headers.
cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ --inline-suppr \
  --error-exitcode=1 --quiet -I . app arith console faults knapsack numbers workers platform/posix.cpp platform/platform.h
echo "== the reference's own copy of the ordering's rule"
# The program and its straightforward run share knapsack/partition_rule.h;
# tests/reference/ is what catches a mistake there, so it includes none of it.
if grep -n -E '#include "knapsack/(partition_rule|partitions|literal|ordering|ratio_tree|sorter)\.h"' tests/reference/*; then
  echo "tests/reference/ includes the ordering's own code"
  exit 1
fi
echo "static checks clean"
