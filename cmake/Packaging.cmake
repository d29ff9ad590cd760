# Installation layout and the Debian package (CPack).
include(GNUInstallDirs)

foreach(prog zelvaro zelvaro-cli zelvaro-access-server zelvaro-weblabel)
  if(TARGET ${prog})
    # zelvaro-cli is a package of its own (cmake/CliPackage.cmake).
    set(_component)
    if(prog STREQUAL "zelvaro-cli")
      set(_component COMPONENT cli)
    endif()
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${_component})
  endif()
endforeach()

if(TARGET zelvaro)
  install(FILES packaging/zelvaro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/zelvaro.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
  # The autostart entry is shipped for users to copy into ~/.config/autostart;
  # -DZV_INSTALL_AUTOSTART=ON installs it for every user of the machine.
  install(FILES packaging/zelvaro-autostart.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/zelvaro)
  option(ZV_INSTALL_AUTOSTART "Install the autostart entry into /etc/xdg/autostart" OFF)
  if(ZV_INSTALL_AUTOSTART)
    install(FILES packaging/zelvaro-autostart.desktop DESTINATION /etc/xdg/autostart RENAME zelvaro.desktop)
  endif()
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/access-server/demo.conf)
  install(FILES tools/access-server/demo.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/zelvaro/examples
          RENAME access-server.conf)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvaro)
set(CPACK_PACKAGE_VENDOR "Zelvaro developers")
set(CPACK_PACKAGE_CONTACT "Zelvaro developers <zelvaro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client for opening and closing your Internet access")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries the programs link (Qt 6 Widgets/Gui,
# whose package also holds the xcb platform plugin, libxcb, libstdc++). Fonts
# are not linked: the windows need a face with Cyrillic letters.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The long description; CPack puts the summary above it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Zelvaro authenticates to the provider's access server, keeps the session
alive, shows the traffic per direction, the money and prepaid traffic left,
keeps the server's messages and lives in the notification area. The package
also holds zelvaro-access-server, an access server for trying clients, and
brings the headless client with its package zelvaro-cli.")
set(CPACK_STRIP_FILES ON)
include(${CMAKE_CURRENT_LIST_DIR}/CliPackage.cmake)
include(CPack)
