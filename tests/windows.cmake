# The suites as the Windows build runs them, under Wine on the build host:
# tests/run_under_wine.sh is the emulator CTest runs each of them with.
# The X screen, X's primary selection, AT-SPI and xdg-open, which the
# browser suite's stand-in is run by, are Linux desktops' own.
set(posix_only tst_documentio tst_editorprocess tst_installicon tst_editorscreen tst_browser
    tst_primaryselection tst_editoraccessible tst_findmemory)
set(tst_keyboard_win_arguments -platform windows)
foreach(source IN LISTS quillnest_test_sources)
    get_filename_component(name ${source} NAME_WE)
    if(name IN_LIST posix_only)
        continue()
    endif()
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE quillnest_core Qt6::Test)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/run_under_wine.sh)
    add_test(NAME ${name} COMMAND ${name} ${${name}_arguments})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;QUILLNEST_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;QUILLNEST_WINE_DLL_PATH=${QUILLNEST_WINE_DLL_PATH}")
endforeach()

# The full-disk cases need a real small file system.
foreach(name tst_documentio_win tst_recovery)
    set_property(TEST ${name} PROPERTY ENVIRONMENT_MODIFICATION "QUILLNEST_SMALL_TMPFS=set:")
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
        "${CMAKE_CURRENT_SOURCE_DIR}/run_on_small_tmpfs.sh;${CMAKE_CURRENT_SOURCE_DIR}/run_under_wine.sh")
endforeach()

# Real keys through SendInput need the Windows platform and a desktop: a
# display of its own, alone, since the keyboard goes to the foreground window.
# The prefix keeps offscreen for the other suites; the command line chooses.
set_tests_properties(tst_keyboard_win PROPERTIES RUN_SERIAL ON SKIP_RETURN_CODE 77)
set_target_properties(tst_keyboard_win PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_SOURCE_DIR}/run_under_xvfb.sh;/usr/bin/env;QT_QPA_PLATFORM=offscreen;${CMAKE_CURRENT_SOURCE_DIR}/run_under_wine.sh")

target_compile_definitions(tst_editorcases PRIVATE
    EDITBOX_CASES_FILE="${PROJECT_SOURCE_DIR}/tools/editbox-cases.tsv")

add_executable(instance_probe instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE quillnest_core)
target_compile_definitions(tst_singleinstance PRIVATE INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
add_dependencies(tst_singleinstance instance_probe)
target_compile_definitions(tst_browsercopy PRIVATE INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
add_dependencies(tst_browsercopy instance_probe)
target_compile_definitions(tst_keyboard_win PRIVATE INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
add_dependencies(tst_keyboard_win instance_probe)

# Under Wine the suites find Qt's plugins in the cross-built prefix and its
# Japanese strings where Debian installs them; "/" is the Z: drive there.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf
     "[Paths]\nPrefix = Z:${quillnest_qt_prefix}\nTranslations = Z:/usr/share/qt6/translations\n")

# The zip and the installer, once the windows_package target has made them.
add_test(NAME windows_package
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_windows_package.sh ${CMAKE_BINARY_DIR}
                 quillnest-${PROJECT_VERSION}-windows-x64)
set_tests_properties(windows_package PROPERTIES
    ENVIRONMENT "QUILLNEST_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" RUN_SERIAL ON)

# html5lib's tokenizer tests, on Wine's Z: drive.
target_compile_definitions(tst_htmltokenizer PRIVATE
    HTML5LIB_TOKENIZER_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/html5lib-tokenizer")

# The page check runs the program it ships with, beside it under Wine.
foreach(name tst_pagecheck tst_pagecheckdialog)
    target_compile_definitions(${name} PRIVATE QUILLNEST_CHECK="$<TARGET_FILE:quillnest-check>")
    add_dependencies(${name} quillnest-check)
endforeach()
