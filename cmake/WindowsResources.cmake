# The Windows executable's resource script (icon, version information, manifest), configured with
# the project's version into the build folder. Sets <out_var> to the .rc file.
function(halvora_windows_resources out_var)
    set(HALVORA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(HALVORA_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(HALVORA_ICON "${PROJECT_SOURCE_DIR}/icons/icon.ico")
    set(folder ${CMAKE_BINARY_DIR}/windows-resources)
    set(HALVORA_MANIFEST "${folder}/halvora.manifest")
    configure_file(${PROJECT_SOURCE_DIR}/src/main/windows/halvora.manifest ${HALVORA_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/src/main/windows/halvora.rc.in ${folder}/halvora.rc @ONLY)
    set(${out_var} ${folder}/halvora.rc PARENT_SCOPE)
endfunction()
