# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux a .deb (the program, its man page, the README and the docs), for
# Windows a .zip (the stripped knapsack.exe and a short text on running it).

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VENDOR "knapsack")
# Installed files carry no symbols (the Windows exe shrinks to less than half).
set(CPACK_STRIP_FILES ON)
# No licence has been chosen for the program: no licence or copyright text is
# packaged until its owner picks one.

if(WIN32)
  # The zip's top directory holds exactly knapsack.exe and README.txt.
  install(TARGETS knapsack RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt
                 ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  include(CPack)
  return()
endif()

install(TARGETS knapsack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page carries the version; Debian installs man pages compressed.
configure_file(${PROJECT_SOURCE_DIR}/docs/knapsack.1 ${PROJECT_BINARY_DIR}/knapsack.1 @ONLY)
find_program(KNAPSACK_GZIP gzip)
if(KNAPSACK_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/knapsack.1.gz
    COMMAND ${KNAPSACK_GZIP} -9n -c ${PROJECT_BINARY_DIR}/knapsack.1 > ${PROJECT_BINARY_DIR}/knapsack.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/knapsack.1
    VERBATIM)
  add_custom_target(knapsack_man ALL DEPENDS ${PROJECT_BINARY_DIR}/knapsack.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/knapsack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${PROJECT_BINARY_DIR}/knapsack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/windows.md docs/performance.md docs/hardening.md
              docs/ordering-bench.md docs/input-bench.md docs/fill-bench.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "knapsack maintainers" CACHE STRING "The .deb's Maintainer field")
# Depends from the libraries the program links (dpkg-shlibdeps, of dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small interactive console program that asks, in Russian and in Windows-1251,\n\
for item kinds (value, weight) and a knapsack's maximum weight, orders the\n\
kinds by value per unit of weight and fills the knapsack greedily with whole\n\
copies, then prints the total value with two decimals.")
include(CPack)
