# Installing the desktop program (make install) and its Debian package (make package):
#   bin/quillmere
#   share/quillmere/quillmere.gresource           the built pages
#   share/applications/app.quillmere.notes.desktop
#   share/icons/hicolor/NxN/apps/app.quillmere.notes.png
#   share/metainfo/app.quillmere.notes.metainfo.xml
#   share/man/man1/quillmere.1.gz
#   share/doc/quillmere/copyright, changelog.gz
include(GNUInstallDirs)
find_package(ZLIB REQUIRED)

# The application identifier (src/core/paths.hpp) names the desktop entry, the
# icon and the metadata.
set(APP_ID app.quillmere.notes)

# The icon files are drawn by the same code as the icon of the windows and the tray.
add_executable(quillmere-icon-png src/desktop/icon_png_main.cpp)
target_link_libraries(quillmere-icon-png PRIVATE quillmere_desktop ZLIB::ZLIB)

set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_FILES)
foreach(size IN ITEMS 16 32 48 64 128 256 512)
  set(icon ${ICON_DIR}/${size}x${size}/${APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}/${size}x${size}
    COMMAND quillmere-icon-png ${size} ${icon}
    DEPENDS quillmere-icon-png
    COMMENT "Drawing the ${size} px icon")
  list(APPEND ICON_FILES ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages are installed compressed (gzip -n: no name or time stamp inside).
set(MAN_PAGE ${CMAKE_BINARY_DIR}/quillmere.1.gz)
add_custom_command(
  OUTPUT ${MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/quillmere.1 ${CMAKE_BINARY_DIR}/quillmere.1
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/quillmere.1
  DEPENDS ${CMAKE_SOURCE_DIR}/data/quillmere.1
  COMMENT "Compressing the manual page")

# The copyright file names the program's licence and every library the pages
# bundle (read from ui/package-lock.json and the libraries' own licence files).
set(COPYRIGHT_FILE ${CMAKE_BINARY_DIR}/copyright)
add_custom_command(
  OUTPUT ${COPYRIGHT_FILE}
  COMMAND node ${CMAKE_SOURCE_DIR}/scripts/write_copyright.mjs ${COPYRIGHT_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/write_copyright.mjs ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/ui/package-lock.json
  COMMENT "Writing the copyright file")

# The one place that names who maintains the package: the control file's
# Maintainer and the changelog's signature. Set it with -DQUILLMERE_MAINTAINER=...
set(QUILLMERE_MAINTAINER "Quillmere Developers <developers@quillmere.app>"
    CACHE STRING "Name and mail address of the package's maintainer")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(CHANGELOG_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${CHANGELOG_FILE}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/changelog > ${CHANGELOG_FILE}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  COMMENT "Compressing the changelog")

add_custom_target(quillmere_data ALL DEPENDS ${ICON_FILES} ${MAN_PAGE} ${COPYRIGHT_FILE} ${CHANGELOG_FILE})

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PAGE_BUNDLE} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmere)
install(FILES data/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${COPYRIGHT_FILE} ${CHANGELOG_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# build/quillmere_<version>_<arch>.deb; its dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_MAINTAINER}")
# The control file speaks English, as package tools expect; the desktop entry,
# the AppStream data and the manual page carry the Chinese texts.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "note-taking program that lives in the tray")
# The synopsis line is the summary above; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillmere keeps notes in a frameless, translucent window: a searchable,
numbered list of notes on the left and a rich-text editor on the right that
saves two seconds after typing stops. Notes hold paragraphs, pasted pictures
and links to web pages, local files and other notes. A tray icon and a global
shortcut show or hide the window; the notes live in a local SQLite database.
The interface is in Simplified Chinese.")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The interface is Chinese: without a CJK font its text shows as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/build)
include(CPack)
