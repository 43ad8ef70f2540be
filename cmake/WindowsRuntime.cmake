# The DLLs a Windows program of ours loads: Qt's, from the cross-built prefix,
# and MinGW's runtime.
get_filename_component(quillnest_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(mingw_runtime_dirs /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
set(mingw_runtime)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    find_file(mingw_${dll} ${dll} PATHS ${mingw_runtime_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT mingw_${dll})
        message(FATAL_ERROR "MinGW runtime ${dll} not found in ${mingw_runtime_dirs}")
    endif()
    list(APPEND mingw_runtime ${mingw_${dll}})
endforeach()
# Where the tests find the DLLs when they run under Wine, as a PATH is written.
list(JOIN mingw_runtime_dirs ":" mingw_runtime_path)
get_filename_component(quillnest_tidy_bin ${quillnest_tidy_dll} DIRECTORY)
set(QUILLNEST_WINE_DLL_PATH "${quillnest_qt_prefix}/bin:${quillnest_tidy_bin}:${mingw_runtime_path}")

# "3.05" is version 3.5 to Windows' version resources.
math(EXPR QUILLNEST_VERSION_MINOR "${PROJECT_VERSION_MINOR} + 0")
# Qt SVG is not built for Windows: the icon pictures come from a Linux build.
set(QUILLNEST_HOST_ICONS "" CACHE PATH "assets/hicolor of a Linux build of these sources")
set(QUILLNEST_ICO ${QUILLNEST_HOST_ICONS}/quillnest.ico)
if(NOT EXISTS "${QUILLNEST_ICO}")
    message(FATAL_ERROR "QUILLNEST_HOST_ICONS must name a Linux build's assets/hicolor")
endif()
