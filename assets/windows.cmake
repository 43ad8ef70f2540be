# The Windows program's icon and version information. Qt SVG is not built for
# Windows, so the pictures come from the Linux build of the same sources,
# whose renderer writes them (assets/hicolor in its build folder).

set(icon_files)
foreach(size IN LISTS quillnest_icon_sizes)
    list(APPEND icon_files ${QUILLNEST_HOST_ICONS}/${size}x${size}/apps/quillnest.png)
endforeach()
qt_add_resources(quillnest_core "icons" PREFIX "/icons" BASE ${QUILLNEST_HOST_ICONS}
                 FILES ${icon_files})
list(JOIN quillnest_icon_sizes "," icon_size_list)
target_compile_definitions(quillnest_core PRIVATE QUILLNEST_ICON_SIZES=${icon_size_list})

set(QUILLNEST_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/quillnest.manifest)
configure_file(quillnest.rc.in ${CMAKE_CURRENT_BINARY_DIR}/quillnest.rc @ONLY)
target_sources(quillnest PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quillnest.rc)
