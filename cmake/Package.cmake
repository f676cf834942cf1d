# The Debian package `cpack -G DEB` makes from the install tree: a stripped program whose
# dependencies dpkg-shlibdeps finds from the libraries it links, with the manual page and
# the changelog compressed and Debian's copyright file added. tools/package.sh builds it
# with Debian's hardening flags and checks it. Included from CMakeLists.txt.
set(RINGS_PACKAGE_MAINTAINER "rings maintainers <maintainers@rings.invalid>"
  CACHE STRING "The Maintainer of the Debian package: NAME <ADDRESS>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rings)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RINGS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "board with see-through rings to drag over it")
# Debian wants the long description's lines under 80 columns; CPack passes them on as they
# are, a lone '.' making an empty line.
set(CPACK_PACKAGE_DESCRIPTION [[Rings shows a framed board with a white panel and three frameless,
see-through rings that float above all other windows; their surroundings and
holes let both the picture and the mouse through to the windows below.
.
Dragging the light-blue ring with the right mouse button moves the yellow ring
the opposite way, mirrored about a fixed point of the screen, while the green
ring stays in its corner. Closing the board ends the program.]])

# What Debian wants beside the install tree, added to the package's files only.
set(CPACK_RINGS_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/data/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebianFiles.cmake)

include(CPack)
