# What `cmake --install` puts under its prefix, and the Debian package that CPack makes of it
# (`cpack -G DEB` in the build folder):
#   bin/dravonel                                          the player
#   share/applications/com.fenmorrow.Dravonel.desktop     its desktop entry
#   share/metainfo/com.fenmorrow.Dravonel.metainfo.xml    its AppStream metainfo
#   share/icons/hicolor/<size>/apps/com.fenmorrow.Dravonel.png, .../scalable/apps/...svg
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
set(CPACK_PACKAGE_DESCRIPTION
  "Plays audio files and CD tracks slowed down or sped up without changing their pitch, or
transposed without changing their speed, and loops the segments between loop points marked
on the waveform. Every setting is stored per track.")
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
