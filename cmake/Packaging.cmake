# Debian package through CPack: cpack -G DEB in the build directory.
# The project has no address of its own: like Debian's tools for a local
# build, sign the package as whoever builds it.
set(_maintainer_name $ENV{DEBFULLNAME})
if(NOT _maintainer_name)
    set(_maintainer_name $ENV{NAME})
endif()
set(_maintainer_address $ENV{DEBEMAIL})
if(NOT _maintainer_address)
    set(_maintainer_address $ENV{EMAIL})
endif()
if(NOT _maintainer_name OR NOT _maintainer_address)
    execute_process(COMMAND id -un OUTPUT_VARIABLE _user OUTPUT_STRIP_TRAILING_WHITESPACE)
    cmake_host_system_information(RESULT _host QUERY FQDN)
    if(NOT _maintainer_name)
        set(_maintainer_name ${_user})
    endif()
    if(NOT _maintainer_address)
        set(_maintainer_address ${_user}@${_host})
    endif()
endif()
set(QUILLNEST_PACKAGE_MAINTAINER "${_maintainer_name} <${_maintainer_address}>"
    CACHE STRING "Maintainer field of the Debian package (Name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillnest)
set(CPACK_PACKAGE_VENDOR "Quillnest maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTML source editor with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillnest is a small editor for writing HTML source by hand, with a\n"
    "Japanese user interface. Buttons insert tag snippets at the caret, and\n"
    "in its shift-free mode the unshifted comma and full stop keys type the\n"
    "angle brackets. It reads and writes Shift_JIS (code page 932) files\n"
    "with CR LF line ends.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_CONTACT ${QUILLNEST_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLNEST_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link, Qt Widgets and Qt SVG (whose
# package holds the SVG icon engine too) and, for the page check, libtidy; the rest
# is only loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
# "ブラウザで確認" opens the page through xdg-open; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The licence, where Debian keeps it for every package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillnest)

include(CPack)
