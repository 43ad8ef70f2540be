# The Windows program with everything it loads, as a zip and as an installer:
#   cmake --build <build> --target windows_package
# Both unpack to one folder: the program, Qt's and MinGW's DLLs, Qt's plugins
# and Japanese strings, and the licences.
install(TARGETS quillnest quillnest-check RUNTIME DESTINATION .)
install(FILES ${quillnest_qt_prefix}/bin/Qt6Core.dll ${quillnest_qt_prefix}/bin/Qt6Gui.dll
              ${quillnest_qt_prefix}/bin/Qt6Widgets.dll ${quillnest_tidy_dll} ${mingw_runtime}
        DESTINATION .)
install(FILES ${quillnest_qt_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${quillnest_qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES /usr/share/qt6/translations/qtbase_ja.qm DESTINATION translations)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/qt.conf DESTINATION .)

# Our licence, Qt's (LGPL-3.0, which builds on the GPL-3.0), libtidy's and the MinGW
# runtime's.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt DESTINATION licenses)
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME Qt-LGPL-3.0.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.0.txt)
install(FILES /usr/share/doc/libqt6core6/copyright DESTINATION licenses RENAME Qt-copyright.txt)
install(FILES ${quillnest_tidy_copyright} DESTINATION licenses RENAME tidy-copyright.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses
        RENAME MinGW-GCC-runtime-copyright.txt)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licenses
        RENAME MinGW-w64-copyright.txt)
# PCRE2 is linked into quillnest.exe: its prefix (scripts/windows-pcre2.sh) keeps the licence.
install(FILES ${PCRE2_INCLUDE_DIR}/../LICENCE DESTINATION licenses RENAME PCRE2-LICENCE.txt)

# What the uninstaller removes: exactly the files installed above.
set(quillnest_installed quillnest.exe quillnest-check.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
    libtidy.dll qt.conf LICENSE.txt
    platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_ja.qm
    licenses/THIRD-PARTY.txt licenses/Qt-LGPL-3.0.txt licenses/GPL-3.0.txt
    licenses/Qt-copyright.txt licenses/tidy-copyright.txt licenses/MinGW-GCC-runtime-copyright.txt
    licenses/MinGW-w64-copyright.txt licenses/PCRE2-LICENCE.txt)
foreach(dll IN LISTS mingw_runtime)
    get_filename_component(name ${dll} NAME)
    list(APPEND quillnest_installed ${name})
endforeach()
set(QUILLNEST_UNINSTALL_FILES)
foreach(file IN LISTS quillnest_installed)
    string(REPLACE "/" "\\" file ${file})
    string(APPEND QUILLNEST_UNINSTALL_FILES "    Delete \"$INSTDIR\\${file}\"\n")
endforeach()

set(quillnest_package_name quillnest-${PROJECT_VERSION}-windows-x64)
set(quillnest_stage ${CMAKE_BINARY_DIR}/stage/${quillnest_package_name})
# Debian's MinGW runtime keeps its symbols; the shipped copies go without.
set(quillnest_staged_dlls ${quillnest_installed})
list(FILTER quillnest_staged_dlls INCLUDE REGEX "\\.dll$")
list(TRANSFORM quillnest_staged_dlls PREPEND ${quillnest_stage}/)
# The installer's licence page wraps the text itself: LICENSE's paragraphs,
# each on one line.
set(quillnest_licence_page ${CMAKE_BINARY_DIR}/licence-page.txt)
add_custom_command(OUTPUT ${quillnest_licence_page}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/LICENSE
            -DOUTPUT=${quillnest_licence_page} -P ${PROJECT_SOURCE_DIR}/cmake/UnwrapParagraphs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/UnwrapParagraphs.cmake
    VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi.in
               ${CMAKE_BINARY_DIR}/installer.nsi @ONLY)
add_custom_target(windows_package
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/stage
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${quillnest_stage} --strip
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${quillnest_staged_dlls}
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/stage
            ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${quillnest_package_name}.zip
            --format=zip ${quillnest_package_name}
    COMMAND makensis -V2 -INPUTCHARSET UTF8 ${CMAKE_BINARY_DIR}/installer.nsi
    DEPENDS quillnest quillnest-check ${quillnest_licence_page}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${quillnest_package_name}.zip
               ${CMAKE_BINARY_DIR}/${quillnest_package_name}-setup.exe
    COMMENT "Making ${quillnest_package_name}.zip and its installer"
    VERBATIM)
