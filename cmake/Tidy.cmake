# libtidy, for the page check: Debian's libtidy-dev, or for Windows the build
# that scripts/windows-tidy.sh made from Debian's source package.
find_path(TIDY_INCLUDE_DIR tidy.h PATH_SUFFIXES tidy REQUIRED)
find_library(TIDY_LIBRARY NAMES tidy REQUIRED)
if(WIN32)
    # The DLL and its licence lie beside the import library's folder.
    get_filename_component(quillnest_tidy_prefix "${TIDY_LIBRARY}/../.." ABSOLUTE)
    set(quillnest_tidy_dll ${quillnest_tidy_prefix}/bin/libtidy.dll)
    set(quillnest_tidy_copyright ${quillnest_tidy_prefix}/share/doc/tidy/copyright)
    foreach(file IN ITEMS ${quillnest_tidy_dll} ${quillnest_tidy_copyright})
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "libtidy for Windows lacks ${file}: run scripts/windows-tidy.sh")
        endif()
    endforeach()
endif()
