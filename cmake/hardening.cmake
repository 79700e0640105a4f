# The hardening flags that Debian's dpkg-buildflags gives with hardening=+all
# (bookworm): fortified libc calls, the stack protector, format checks and,
# on Linux, a read-only relocation table bound at load (PIE is the
# compiler's default there). The sanitizer and fuzz builds switch them off:
# the sanitizers bring checks of their own and intercept the same calls.
option(KNAPSACK_HARDENING "Build with the distribution's hardening flags" ON)
if(KNAPSACK_HARDENING)
  # glibc's fortified calls need an optimised build; a Debug build would
  # only warn about the define.
  add_compile_options(
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>"
    "$<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong;-Wformat;-Werror=format-security>")
  if(WIN32)
    # MinGW's checked functions (__memcpy_chk and the others) and the stack
    # protector's guard live in libssp, linked in statically like the rest;
    # its guard set-up imports ADVAPI32.dll (the system's random numbers).
    add_link_options(-fstack-protector-strong)
    string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lssp")
  else()
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()
