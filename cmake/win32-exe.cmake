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
    -Wl,--major-os-version,6,--minor-os-version,0
    -Wl,--major-image-version,${PROJECT_VERSION_MAJOR},--minor-image-version,${PROJECT_VERSION_MINOR})
endforeach()
