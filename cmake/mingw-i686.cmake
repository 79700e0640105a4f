# Cross build of the 32-bit Windows executable with Debian's MinGW-w64 g++
# (package g++-mingw-w64-i686). Its tests are Windows executables too, run
# through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KNAPSACK_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: GCC 12's win32 model has no std::mutex, which
# GoogleTest needs. thread_local and C++ exceptions work in both; its
# threads library is linked in statically below.
set(CMAKE_C_COMPILER ${KNAPSACK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KNAPSACK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KNAPSACK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KNAPSACK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The system calls the program with a stack aligned to 4 bytes only; SSE code
# must not assume more.
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
# Everything linked in, so that the executable needs only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine, through a script that keeps Wine's own output and
# helper processes away from the streams they compare.
find_program(KNAPSACK_WINE wine)
if(KNAPSACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
