# The hardening flags that Debian's dpkg-buildflags gives with hardening=+all
# (bookworm): fortified libc calls, the stack protector, format checks and,
# on Linux, a read-only relocation table bound at load (PIE is the
# compiler's default there); on Linux also the two that bookworm does not
# give yet and debian/rules adds: stack clash probes and control-flow
# protection. The Debian package's build takes them all from dpkg-buildflags
# instead and switches this off; so do the sanitizer and fuzz builds: the
# sanitizers bring checks of their own and intercept the same calls.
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
    # Windows needs neither: its stack grows through a guard page that
    # every large frame already probes (MinGW's ___chkstk_ms), and its
    # control-flow protection is a loader's table, not endbr32.
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fstack-clash-protection;-fcf-protection>")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()
