# What `cmake --install` puts under its prefix, and the Debian package that CPack makes of it
# (`cpack -G DEB` in the build folder):
#   bin/dravonel                                          the player
#   share/applications/com.fenmorrow.Dravonel.desktop     its desktop entry
#   share/metainfo/com.fenmorrow.Dravonel.metainfo.xml    its AppStream metainfo
#   share/icons/hicolor/<size>/apps/com.fenmorrow.Dravonel.png, .../scalable/apps/...svg
#   share/man/man1/dravonel.1.gz                          its manual page
#   share/doc/dravonel/copyright, changelog.gz            its licences and its changes
# The rules install nothing else: the libraries, tests and benchmarks stay in the build folder.
include(GNUInstallDirs)

set(ORV_DESKTOP_DIR "${CMAKE_SOURCE_DIR}/resources/desktop")
install(TARGETS dravonel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ORV_DESKTOP_DIR}/${ORV_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${ORV_DESKTOP_DIR}/${ORV_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${ORV_ICON_THEME_DIR}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${ORV_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# The manual page and the changelog are installed compressed as Debian keeps them (gzip -9n: the
# same bytes on every build). They are made when CMake runs, and again whenever either changes,
# so that an install finds them after any build of the player.
set(ORV_PACKAGE_DIR "${CMAKE_SOURCE_DIR}/resources/package")
file(STRINGS "${ORV_PACKAGE_DIR}/changelog" ORV_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ORV_CHANGELOG_TOP MATCHES "^dravonel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "resources/package/changelog begins with \"${ORV_CHANGELOG_TOP}\": "
    "give version ${PROJECT_VERSION} its entry at the top")
endif()
find_program(ORV_GZIP gzip REQUIRED)
set(ORV_COMPRESSED_DIR "${CMAKE_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${ORV_COMPRESSED_DIR}")
foreach(name dravonel.1 changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORV_PACKAGE_DIR}/${name}")
  execute_process(COMMAND "${ORV_GZIP}" -9nc "${ORV_PACKAGE_DIR}/${name}"
    OUTPUT_FILE "${ORV_COMPRESSED_DIR}/${name}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES "${ORV_COMPRESSED_DIR}/dravonel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${ORV_PACKAGE_DIR}/copyright" "${ORV_COMPRESSED_DIR}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/dravonel")
# Installed straight onto a system (no DESTDIR), the desktop's index of which program opens which
# file type is brought up to date, as a package's installation does through dpkg's trigger; into
# a DESTDIR, the tree holds no index of its own.
install(CODE [[
  find_program(ORV_UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(ORV_UPDATE_DESKTOP_DATABASE AND "$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND "${ORV_UPDATE_DESKTOP_DATABASE}" -q
      "${CMAKE_INSTALL_PREFIX}/share/applications")
  endif()
]])

set(CPACK_PACKAGE_NAME "dravonel")
set(CPACK_PACKAGE_VENDOR "Fenmorrow Software")
set(CPACK_PACKAGE_CONTACT "Fenmorrow Software <support@fenmorrow.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music-practice player")
# Debian shows the description as it stands: its lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
  "Plays audio files and CD tracks slowed down or sped up without changing their
pitch, or transposed without changing their speed, and loops the segments
between loop points marked on the waveform. Every setting is stored per track.")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.fenmorrow.com/dravonel/")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps lists the libraries the player links. JUCE opens the X libraries below with
# dlopen when the first window is made, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# Web pages and the support mail open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
