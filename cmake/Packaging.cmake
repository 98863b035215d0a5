# Install rules and the Debian package (cpack -G DEB in the build folder).
#
# An installed copy keeps its executable in <prefix>/bin, the dashboard that it starts in
# <prefix>/lib/halvora (not on the search path) and what they read at run time in
# <prefix>/share/halvora; the application takes that folder as its resource folder when it exists.
# The package's details are build settings: a packager passes the real ones, e.g.
# -DHALVORA_PACKAGE_MAINTAINER="Jane Doe <jane@example.com>".
include(GNUInstallDirs)

set(HALVORA_PACKAGE_MAINTAINER "Halvora Software <packages@halvora.app>"
    CACHE STRING "The package's maintainer, \"Name <e-mail address>\"")
set(HALVORA_VENDOR "Halvora Software" CACHE STRING "Who makes Halvora and holds its copyright")
set(HALVORA_HOMEPAGE "https://halvora.app/" CACHE STRING "The application's home page")
set(HALVORA_LICENSE "LicenseRef-proprietary" CACHE STRING "The application's licence as an SPDX expression")
set(HALVORA_LICENSE_TEXT "All rights reserved. No permission is granted to copy, modify or distribute this software."
    CACHE STRING "The licence's text in the package's copyright file, one paragraph")
set(HALVORA_SCREENSHOT_URL "https://halvora.app/screenshots/dashboard.png"
    CACHE STRING "Where software centres fetch the screenshot in dist/linux/screenshots/dashboard.png from")
# The values go into XML, the package's control file and single lines of text.
foreach(setting HALVORA_VENDOR HALVORA_HOMEPAGE HALVORA_LICENSE HALVORA_LICENSE_TEXT HALVORA_SCREENSHOT_URL)
    if(${setting} MATCHES "[<>&\n]")
        message(FATAL_ERROR "${setting} must not contain <, >, & or a line break")
    endif()
endforeach()
if(NOT HALVORA_PACKAGE_MAINTAINER MATCHES "^[^<>&\n]+ <[^<>&@ \n]+@[^<>&@ \n]+>$")
    message(FATAL_ERROR
        "HALVORA_PACKAGE_MAINTAINER must read \"Name <e-mail address>\"; it is \"${HALVORA_PACKAGE_MAINTAINER}\"")
endif()
foreach(setting HALVORA_HOMEPAGE HALVORA_SCREENSHOT_URL)
    if(NOT ${setting} MATCHES "^https?://[^ ]+$")
        message(FATAL_ERROR "${setting} must be an http or https address; it is \"${${setting}}\"")
    endif()
endforeach()

# This version's release, fixed so that two builds of the same sources make the same files.
set(HALVORA_RELEASE_DATE "2026-12-15")
set(HALVORA_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")
set(HALVORA_COPYRIGHT_YEARS "2026")

# An installed copy, and so the package, takes the engine the package depends on, never a
# development engine (src/CMakeLists.txt): installing or packaging a build that has one stops here.
if(NOT HALVORA_DEVELOPMENT_ENGINE STREQUAL "")
    install(CODE "message(FATAL_ERROR \"This build runs the development engine ${HALVORA_DEVELOPMENT_ENGINE}; \
configure it with -DHALVORA_DEVELOPMENT_ENGINE= (empty) to install or package it.\")")
endif()

set(dist ${PROJECT_SOURCE_DIR}/dist/linux)
set(generated ${CMAKE_BINARY_DIR}/dist)
configure_file(${dist}/${HALVORA_APP_ID}.metainfo.xml.in ${generated}/${HALVORA_APP_ID}.metainfo.xml @ONLY)
configure_file(${dist}/copyright.in ${generated}/copyright @ONLY)
configure_file(${dist}/changelog.in ${generated}/changelog @ONLY)
configure_file(${dist}/halvora.1.in ${generated}/halvora.1 @ONLY)
# Debian's form: compressed to the highest level, without a name or a time in the gzip header.
foreach(pair "changelog|changelog.Debian.gz" "halvora.1|halvora.1.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 plain)
    list(GET pair 1 compressed)
    add_custom_command(OUTPUT ${generated}/${compressed}
        COMMAND gzip -9nc ${generated}/${plain} > ${generated}/${compressed}
        DEPENDS ${generated}/${plain}
        VERBATIM)
    list(APPEND compressed_files ${generated}/${compressed})
endforeach()
add_custom_target(package_files ALL DEPENDS ${compressed_files})

# Debian's hardening of what it ships: fortified C library calls, relocations bound at start and then
# read-only. The sanitizer builds, which are never packaged, leave them out.
if(NOT HALVORA_SANITIZE)
    foreach(library IN ITEMS halvora_platform halvora_vfs halvora_auth halvora_commands halvora_app halvora-dashboard)
        target_compile_definitions(${library} PRIVATE _FORTIFY_SOURCE=2)
    endforeach()
    target_link_options(halvora PRIVATE LINKER:-z,relro,-z,now)
    target_link_options(halvora-dashboard PRIVATE LINKER:-z,relro,-z,now)
endif()

install(TARGETS halvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Not the multiarch library folder: the core finds it at ../lib/halvora from its own folder.
install(TARGETS halvora-dashboard RUNTIME DESTINATION lib/halvora)
install(FILES ${generated}/halvora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${dist}/${HALVORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${HALVORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/hicolor/${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${HALVORA_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/src/assets/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${HALVORA_APP_ID}.svg)
# What the application reads at run time: the notifications' pictures and the drives' icons.
include(${CMAKE_CURRENT_LIST_DIR}/RuntimeIcons.cmake)
install(FILES ${HALVORA_RUNTIME_ICONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/halvora/icons)
# Debian keeps them under the package's name.
install(FILES ${generated}/copyright ${generated}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VENDOR "${HALVORA_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${HALVORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cloud storage accounts as local drives")
# The control file wants lines shorter than 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Halvora connects Google Drive, OneDrive, Dropbox, Mega, pCloud and Yandex\n"
    "Disk accounts and mounts each one as a folder in the home folder through\n"
    "the rclone engine and FUSE. It lives in the tray, starts at login and\n"
    "brings the drives back when it starts.")
# The package of this version of the sources, made by their own makers (hence changelog.Debian.gz).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HALVORA_HOMEPAGE}")
# The libraries it links come from dpkg-shlibdeps; the programs and plug-ins it needs at run time do not.
# libqt6gui6 only recommends the platform plug-ins, and without them there is no X11 or Wayland window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "rclone, fuse3, libsecret-1-0, qt6-qpa-plugins, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
