# What `cmake --install` puts where: on Linux the program, its man page, the
# README and the docs (debian/ makes the package of them, adding the
# changelog and the copyright statement); for Windows the stripped
# knapsack.exe and a short text on running it, which CPack zips.

if(WIN32)
  set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
  set(CPACK_PACKAGE_VENDOR "knapsack")
  # Installed files carry no symbols (the Windows exe shrinks to less than half).
  set(CPACK_STRIP_FILES ON)
  # No licence has been chosen for the program: the zip's text says only who
  # holds the copyright and that no licence has been granted.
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
# Strip (dh_strip's and `cmake --install --strip`) keeps the compilers' .comment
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
