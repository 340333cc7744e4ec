# The desktop program: GTK 3 + WebKitGTK shell, and the bundle of its built pages.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

# ui/dist is compiled into one GResource bundle, which the program maps into
# memory at start: from <prefix>/share/quillmere/ when installed, from here when
# run from the build tree (src/shell/gtk/page_files.cpp).
set(UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
set(ASSETS_XML ${CMAKE_BINARY_DIR}/assets.gresource.xml)
set(PAGE_BUNDLE ${CMAKE_BINARY_DIR}/quillmere.gresource)
file(GLOB_RECURSE UI_DIST_FILES CONFIGURE_DEPENDS ${UI_DIST}/*)
add_custom_command(
  OUTPUT ${PAGE_BUNDLE}
  COMMAND ${CMAKE_COMMAND} -DUI_DIST=${UI_DIST} -DOUT=${ASSETS_XML} -P ${CMAKE_SOURCE_DIR}/cmake/write_gresource_xml.cmake
  COMMAND glib-compile-resources --sourcedir=${UI_DIST} --target=${PAGE_BUNDLE} ${ASSETS_XML}
  DEPENDS ${UI_DIST_FILES} ${CMAKE_SOURCE_DIR}/cmake/write_gresource_xml.cmake
  COMMENT "Bundling ui/dist")
add_custom_target(quillmere_pages ALL DEPENDS ${PAGE_BUNDLE})

file(GLOB GTK_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
add_library(quillmere_gtk STATIC ${GTK_SOURCES})
target_link_libraries(quillmere_gtk PUBLIC quillmere_shell PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/shell/gtk/page_files.cpp PROPERTIES COMPILE_DEFINITIONS
  "QUILLMERE_BUILD_PROGRAM_DIR=\"${CMAKE_SOURCE_DIR}/build\";QUILLMERE_BUILD_PAGE_BUNDLE=\"${PAGE_BUNDLE}\"")

add_executable(quillmere src/main.cpp)
target_link_libraries(quillmere PRIVATE quillmere_gtk quillmere_core)
set_target_properties(quillmere PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_SOURCE_DIR}/build)
# The program is of no use without its pages: building it builds them.
add_dependencies(quillmere quillmere_pages)

# Tests of the shell's plain parts (they link the GTK library, so they live here).
if(QUILLMERE_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB GTK_TEST_SOURCES CONFIGURE_DEPENDS tests/gtk/*.cpp)
  add_executable(quillmere_gtk_tests ${GTK_TEST_SOURCES})
  target_link_libraries(quillmere_gtk_tests PRIVATE quillmere_gtk GTest::gtest GTest::gtest_main)
  gtest_discover_tests(quillmere_gtk_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 LABELS unit)
endif()
