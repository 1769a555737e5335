# Installation to the usual places (GNUInstallDirs) and the Debian package (CPack).
# Included at the end of the top CMakeLists.txt, once every program target exists.
#
# Installed, the programs find the help page in ${PLICORA_SHARE_DIR} and keep settings and
# log in the XDG folders (platform/app_locations.h).

set(resources ${CMAKE_SOURCE_DIR}/resources)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/plicora)
set(contact "The Plicora authors <plicora@example.org>")

# Files that Debian wants compressed: gzip -9n, so that a rebuild gives the same bytes.
find_program(GZIP gzip REQUIRED)
set(gzipped_files "")
function(install_gzipped source destination)
    get_filename_component(name ${source} NAME)
    set(configured ${CMAKE_BINARY_DIR}/gzipped/${name})
    configure_file(${source} ${configured} @ONLY)
    add_custom_command(OUTPUT ${configured}.gz
        COMMAND ${GZIP} -9nf -k ${configured}
        DEPENDS ${configured}
        VERBATIM)
    install(FILES ${configured}.gz DESTINATION ${destination})
    set(gzipped_files ${gzipped_files} ${configured}.gz PARENT_SCOPE)
endfunction()

install(FILES ${resources}/copyright DESTINATION ${doc_dir})
install_gzipped(${resources}/changelog ${doc_dir})

if(TARGET plicora-cli)
    install(TARGETS plicora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install_gzipped(${resources}/plicora-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The help page, named after the desktop program as it looks for it.
install(FILES ${resources}/help/plicora.htm DESTINATION ${PLICORA_SHARE_DIR})

# What makes the desktop program one of the desktop's applications: only with the program.
if(TARGET plicora)
    install(TARGETS plicora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install_gzipped(${resources}/plicora.1 ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${resources}/plicora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${resources}/plicora.metainfo.xml
                   ${CMAKE_BINARY_DIR}/metainfo/org.plicora.Plicora.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/metainfo/org.plicora.Plicora.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${resources}/icons/plicora.svg DESTINATION ${icon_theme}/scalable/apps)
    # Bitmap renders for desktops that do not scale the SVG, when rsvg-convert is there.
    find_program(RSVG_CONVERT rsvg-convert)
    if(RSVG_CONVERT)
        set(icon_renders "")
        foreach(size 16 22 24 32 48 64 128 256)
            set(render ${CMAKE_BINARY_DIR}/icons/${size}x${size}/plicora.png)
            add_custom_command(OUTPUT ${render}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
                COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${render} ${resources}/icons/plicora.svg
                DEPENDS ${resources}/icons/plicora.svg
                VERBATIM)
            list(APPEND icon_renders ${render})
            install(FILES ${render} DESTINATION ${icon_theme}/${size}x${size}/apps)
        endforeach()
        add_custom_target(icon_renders ALL DEPENDS ${icon_renders})
    else()
        message(STATUS "rsvg-convert not found: the icon is installed as SVG only")
    endif()
endif()

add_custom_target(gzipped_files ALL DEPENDS ${gzipped_files})

# The Debian package: `make package` (Release build, then cpack -G DEB).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plicora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Plicora authors")
set(CPACK_PACKAGE_CONTACT "${contact}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge, split and describe multi-page TIFF files")
# One line of the control file per line here; Debian wants them under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Plicora is a TIFF utility for people who scan and archive books and\n"
    "documents. It merges a folder of TIFF, JPEG, BMP, PNG and GIF files into one\n"
    "multi-page TIFF file, splits a multi-page TIFF file into one file per page,\n"
    "and writes a readable description of a TIFF file's structure. TIFF strips\n"
    "and tiles are copied raw and JPEG data is rewrapped, never re-encoded.\n"
    "\n"
    "A Chinese desktop program (plicora) and a command line (plicora-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries (libtiff6, libjpeg62-turbo, libpng16-16, zlib1g, Qt 6, ...) come from
# dpkg-shlibdeps; what the programs use without linking it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's icons are SVG, drawn by Qt's SVG plugins (libqt6svg6), which are loaded, not linked.
if(TARGET plicora)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, xdg-utils, libqt6svg6")
endif()
include(CPack)
