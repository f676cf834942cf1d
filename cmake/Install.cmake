# What `cmake --install` puts under the prefix, so that rings takes its place on a Linux
# desktop: the program, its menu entry, its icon in the hicolor theme at each size it is
# offered at, its software-centre entry and its manual page. Included from CMakeLists.txt.
include(GNUInstallDirs)

# The one id of the menu entry, the icon and the software-centre entry. AppStream wants a
# reverse domain name; rings.invalid is one that can never be anybody's host.
set(RINGS_APP_ID invalid.rings.Rings)

install(TARGETS rings RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/data/${RINGS_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon files are drawn at build time from the picture the windows carry, so there is one
# picture in the sources and the two can never differ.
add_executable(icon_png tools/icon_png.cpp ui/icon.cpp)
target_include_directories(icon_png PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(icon_png PRIVATE PkgConfig::CAIRO)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/icons/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/icons/hicolor
  COMMAND icon_png ${CMAKE_BINARY_DIR}/icons/hicolor ${RINGS_APP_ID}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/icons/stamp
  DEPENDS icon_png
  COMMENT "Drawing the icon files")
add_custom_target(icons ALL DEPENDS ${CMAKE_BINARY_DIR}/icons/stamp)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The version and its day go into the software-centre entry and the manual page.
configure_file(${CMAKE_SOURCE_DIR}/data/${RINGS_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/${RINGS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${RINGS_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${CMAKE_SOURCE_DIR}/data/rings.1.in ${CMAKE_BINARY_DIR}/data/rings.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/rings.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
