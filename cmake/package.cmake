# Installing the desktop program (make install) and its Debian package (make package):
#   bin/quillmere
#   share/quillmere/quillmere.gresource           the built pages
#   share/applications/app.quillmere.notes.desktop
#   share/icons/hicolor/NxN/apps/app.quillmere.notes.png
#   share/metainfo/app.quillmere.notes.metainfo.xml
#   share/man/man1/quillmere.1.gz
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
add_custom_target(quillmere_data ALL DEPENDS ${ICON_FILES} ${MAN_PAGE})

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PAGE_BUNDLE} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmere)
install(FILES data/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# build/quillmere_<version>_<arch>.deb; its dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillmere 开发者 <quillmere@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "住在托盘里的笔记本")
# The synopsis line is the summary above; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "一个无边框的半透明窗口里，左边是可搜索、带编号的笔记列表，右边是富文本编辑区，
停止输入两秒后自动保存。笔记可以包含段落、粘贴的图片，以及指向网页、本地文件和
其他笔记的链接。托盘图标和全局快捷键显示或隐藏窗口；笔记保存在本机的 SQLite 数据库里。")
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
