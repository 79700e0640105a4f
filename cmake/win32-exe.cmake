# The Windows executables' own parts (the straightforward one's the same): its version resource and manifest, and
# the Windows version its PE header asks for.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/app/knapsack.rc ${PROJECT_BINARY_DIR}/knapsack.rc @ONLY)
foreach(program knapsack knapsack_straightforward)
  target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/knapsack.rc)
endforeach()
set_source_files_properties(${PROJECT_BINARY_DIR}/knapsack.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/app/knapsack.manifest)

# The newest function the executable imports is GetTickCount64 (from the
# MinGW threads library), which Windows has from Vista (6.0) on. With 6.0 in
# the header an older Windows refuses the program as not made for it instead
# of failing at load over a missing entry point.
foreach(program knapsack knapsack_straightforward)
  target_link_options(${program} PRIVATE
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
    -Wl,--major-os-version,6,--minor-os-version,0)
endforeach()

# The header's image version, the program's major.minor. CMake's MinGW link
# rule passes --major/--minor-image-version from the target's VERSION
# property (0.0 while it is unset) after every link flag of ours, so a flag
# of our own is overridden. Nor can the property be set: on a Linux host
# CMake then names the executable knapsack.exe-1.0 beside a symlink
# knapsack.exe, which is what the zip would hold. The rule's placeholders
# take the project's version instead, for every executable of the build.
foreach(part MAJOR MINOR)
  string(REPLACE "<TARGET_VERSION_${part}>" "${PROJECT_VERSION_${part}}"
         CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")
endforeach()
