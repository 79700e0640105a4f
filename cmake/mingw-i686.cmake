# Cross build of the 32-bit Windows executable with Debian's MinGW-w64 g++
# (package g++-mingw-w64-i686). Its tests are Windows executables too, run
# through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KNAPSACK_MINGW_PREFIX i686-w64-mingw32)
# The win32 thread model: thread_local and C++ exceptions work with it, and it
# needs no threads library beside the system's own DLLs.
set(CMAKE_C_COMPILER ${KNAPSACK_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KNAPSACK_MINGW_PREFIX}-g++-win32)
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

find_program(KNAPSACK_WINE wine)
if(KNAPSACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KNAPSACK_WINE})
endif()
