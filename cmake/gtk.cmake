# The desktop program: GTK 3 + WebKitGTK shell with the built pages embedded.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

# ui/dist is compiled into a GResource bundle; the program opens no asset file.
set(UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
set(ASSETS_XML ${CMAKE_BINARY_DIR}/assets.gresource.xml)
set(ASSETS_C ${CMAKE_BINARY_DIR}/assets_resource.c)
file(GLOB_RECURSE UI_DIST_FILES CONFIGURE_DEPENDS ${UI_DIST}/*)
add_custom_command(
  OUTPUT ${ASSETS_C}
  COMMAND ${CMAKE_COMMAND} -DUI_DIST=${UI_DIST} -DOUT=${ASSETS_XML} -P ${CMAKE_SOURCE_DIR}/cmake/write_gresource_xml.cmake
  COMMAND glib-compile-resources --sourcedir=${UI_DIST} --generate-source --target=${ASSETS_C} ${ASSETS_XML}
  DEPENDS ${UI_DIST_FILES} ${CMAKE_SOURCE_DIR}/cmake/write_gresource_xml.cmake
  COMMENT "Embedding ui/dist")

file(GLOB GTK_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
add_library(quillmere_gtk STATIC ${GTK_SOURCES} ${ASSETS_C})
target_link_libraries(quillmere_gtk PUBLIC quillmere_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11)
set_source_files_properties(${ASSETS_C} PROPERTIES COMPILE_OPTIONS "-w")

add_executable(quillmere src/main.cpp)
target_link_libraries(quillmere PRIVATE quillmere_gtk quillmere_core)
set_target_properties(quillmere PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_SOURCE_DIR}/build)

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
