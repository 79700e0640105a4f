# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux a .deb (the program, its man page, the README and the docs), for
# Windows a .zip (the stripped knapsack.exe and a short text on running it).

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VENDOR "knapsack")
# Installed files carry no symbols (the Windows exe shrinks to less than half).
set(CPACK_STRIP_FILES ON)
# No licence has been chosen for the program: the packages say only who holds
# the copyright and that no licence has been granted.

if(WIN32)
  # The zip's top directory holds exactly knapsack.exe and README.txt.
  install(TARGETS knapsack RUNTIME DESTINATION .)
  # UTF-8 with CR LF line ends and a byte-order mark, which Notepad needs to
  # tell UTF-8 from the system's code page (the example session is Cyrillic).
  string(ASCII 239 187 191 KNAPSACK_BOM)
  configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt
                 ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  include(CPack)
  return()
endif()

install(TARGETS knapsack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Strip (CPack's and `cmake --install --strip`) keeps the compilers' .comment
# section, and -fno-ident would not remove it: the C runtime's start-up
# objects bring their own. Nothing reads it; it goes after the link.
if(CMAKE_OBJCOPY)
  add_custom_command(TARGET knapsack POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:knapsack>
    VERBATIM)
endif()

# The man page carries the version in its own text, so that it reads the same
# from the source (tools/check_release.sh holds it to the project's version);
# Debian installs man pages compressed.
configure_file(${PROJECT_SOURCE_DIR}/docs/knapsack.1 ${PROJECT_BINARY_DIR}/knapsack.1 COPYONLY)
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

# The docs stay uncompressed, so that their relative links (the performance
# notes' plots and data among them) work where they are installed.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/windows.md docs/performance.md docs/hardening.md
              docs/ordering-bench.md docs/input-bench.md docs/fill-bench.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES docs/plots/whole_runs.svg docs/plots/whole_runs.csv
              docs/plots/phases.svg docs/plots/phases.csv
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/plots)
install(FILES docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A native package's changelog, in Debian's format, compressed as Debian
# installs it (no name or time stamp in the gzip header).
if(KNAPSACK_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${KNAPSACK_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog
    VERBATIM)
  add_custom_target(knapsack_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES docs/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# What lintian is told to accept, each with its reason in the file.
install(FILES docs/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME knapsack)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "knapsack maintainers" CACHE STRING "The .deb's Maintainer field")
# Depends from the libraries the program links (dpkg-shlibdeps, of dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The prompts are Windows-1251 bytes: a UTF-8 terminal shows them through luit.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS luit)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small interactive console program that asks, in Russian and in Windows-1251,\n\
for item kinds (value, weight) and a knapsack's maximum weight, orders the\n\
kinds by value per unit of weight and fills the knapsack greedily with whole\n\
copies, then prints the total value with two decimals.\n\
On a UTF-8 terminal run it as `luit -encoding CP1251 knapsack`.")
include(CPack)
