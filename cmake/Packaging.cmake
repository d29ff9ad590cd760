# Installation layout and the Debian package (CPack).
#
# Every Debian package built here must pass lintian without errors or warnings
# (tests/packaging checks each produced .deb): it needs /usr/share/doc/<package>/
# with the machine-readable copyright and the changelog (zv_package_docs), and a
# manual page for every program in /usr/bin (zv_install_man). A new package
# (a CPack component) calls both for its own name and component.
include(GNUInstallDirs)

set(ZV_MAINTAINER "Zelvaro developers <zelvaro@zv.example>")
set(_zv_pkg_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_zv_pkg_out})
add_custom_target(zv_package_files ALL)

# Compresses SOURCE into OUTPUT with gzip -9n (no name, no time stamp: the
# same bytes on every build).
function(zv_gzip source output)
  get_filename_component(name ${output} NAME)
  string(MAKE_C_IDENTIFIER "zv_gz_${name}" tgt)
  if(TARGET ${tgt})
    return()  # already made for another package
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  add_custom_target(${tgt} DEPENDS ${output})
  add_dependencies(zv_package_files ${tgt})
endfunction()

zv_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${_zv_pkg_out}/changelog.gz)

# zv_package_docs(<package> [COMPONENT <component>]): the copyright file and the
# changelog in /usr/share/doc/<package>/.
function(zv_package_docs package)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COMPONENT" "")
  set(component)
  if(ARG_COMPONENT)
    set(component COMPONENT ${ARG_COMPONENT})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_zv_pkg_out}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} ${component})
endfunction()

# zv_install_man(<page.1> [COMPONENT <component>]): a manual page of
# packaging/man, installed gzip -9n compressed.
function(zv_install_man page)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COMPONENT" "")
  set(component)
  if(ARG_COMPONENT)
    set(component COMPONENT ${ARG_COMPONENT})
  endif()
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${page})
  zv_gzip(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${_zv_pkg_out}/${page}.gz)
  install(FILES ${_zv_pkg_out}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} ${component})
endfunction()

foreach(prog zelvaro zelvaro-cli zelvaro-access-server)
  if(TARGET ${prog})
    # zelvaro-cli is a package of its own (cmake/CliPackage.cmake).
    set(_component)
    if(prog STREQUAL "zelvaro-cli")
      set(_component COMPONENT cli)
    endif()
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${_component})
    zv_install_man(${prog}.1 ${_component})
  endif()
endforeach()
zv_package_docs(zelvaro)

if(TARGET zelvaro)
  install(FILES packaging/zelvaro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The icon: the green indicator drawn as SVG, rendered to every size of the
  # hicolor theme at build time.
  find_program(ZV_RSVG_CONVERT rsvg-convert REQUIRED)
  set(_zv_icon_svg ${PROJECT_SOURCE_DIR}/packaging/zelvaro.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${_zv_pkg_out}/icons/${size}x${size}/zelvaro.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_zv_pkg_out}/icons/${size}x${size}
      COMMAND ${ZV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${_zv_icon_svg}
      DEPENDS ${_zv_icon_svg} VERBATIM)
    list(APPEND _zv_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(zv_icons DEPENDS ${_zv_icon_pngs})
  add_dependencies(zv_package_files zv_icons)
  install(FILES ${_zv_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # AppStream metadata; its releases are the changelog's entries and its
  # screenshot (published under the maker's address) the window of the
  # user-path test after connecting with moving figures
  # (build/.../userpath-shots/09-main-figures.png), kept in packaging/screenshots.
  set(ZV_SCREENSHOT main-connected.png)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/screenshots/${ZV_SCREENSHOT} _png_ihdr OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING ${_png_ihdr} 0 8 _w)
  string(SUBSTRING ${_png_ihdr} 8 8 _h)
  math(EXPR ZV_SCREENSHOT_WIDTH "0x${_w}")
  math(EXPR ZV_SCREENSHOT_HEIGHT "0x${_h}")
  set(ZV_METAINFO_RELEASES "")
  list(LENGTH ZV_CHANGELOG_VERSIONS _n)
  math(EXPR _last "${_n} - 1")
  foreach(i RANGE ${_last})
    list(GET ZV_CHANGELOG_VERSIONS ${i} _v)
    list(GET ZV_CHANGELOG_DATES ${i} _d)
    string(APPEND ZV_METAINFO_RELEASES "    <release version=\"${_v}\" date=\"${_d}\"/>\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" ZV_METAINFO_RELEASES "${ZV_METAINFO_RELEASES}")
  configure_file(packaging/example.zv.zelvaro.metainfo.xml.in ${_zv_pkg_out}/example.zv.zelvaro.metainfo.xml @ONLY)
  install(FILES ${_zv_pkg_out}/example.zv.zelvaro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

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
set(CPACK_PACKAGE_CONTACT "${ZV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zv.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client for opening and closing your Internet access")
set(CPACK_PACKAGE_VERSION ${ZV_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries the programs link (Qt 6 Widgets/Gui,
# whose package also holds the xcb platform plugin, libxcb, libstdc++). Fonts
# are not linked: the windows need a face with Cyrillic letters.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# Qt's Wayland platform plugin, for a native client in Wayland sessions
# (without it Qt falls back to XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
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
