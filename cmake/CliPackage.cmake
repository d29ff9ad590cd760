# The zelvaro-cli package: the headless client on its own, for routers and
# small boards (amd64, arm64, armhf, mips; see scripts/cross.sh), with an
# example configuration and the systemd unit. Included by Packaging.cmake just
# before CPack; the package is a CPack component ("cli") beside the desktop
# package, which depends on it.
#
#   build with the desktop:  cpack                    -> zelvaro_*.deb and zelvaro-cli_*.deb
#   router builds:           cpack -D CPACK_COMPONENTS_ALL=cli   (scripts/cross.sh --package)

# The unit file of the service mode. Kept disabled: the package installs it
# and enables nothing.
set(ZV_CLI_UNIT_FILE ${PROJECT_SOURCE_DIR}/packaging/zelvaro-cli.service CACHE FILEPATH
    "systemd unit installed by the zelvaro-cli package (when the file exists)")
set(ZV_CLI_EXAMPLE_CONFIG ${PROJECT_SOURCE_DIR}/packaging/zelvaro-cli.conf CACHE FILEPATH
    "example configuration installed in share/zelvaro/examples by the zelvaro-cli package")
if(TARGET zelvaro-cli)
  zv_package_docs(zelvaro-cli COMPONENT cli)
  if(EXISTS ${ZV_CLI_EXAMPLE_CONFIG})
    install(FILES ${ZV_CLI_EXAMPLE_CONFIG} DESTINATION ${CMAKE_INSTALL_DATADIR}/zelvaro/examples
            RENAME zelvaro-cli.conf COMPONENT cli)
  endif()
  if(EXISTS ${ZV_CLI_UNIT_FILE})
    install(FILES ${ZV_CLI_UNIT_FILE} DESTINATION lib/systemd/system RENAME zelvaro-cli.service COMPONENT cli)
  endif()
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Everything installed without a component is the desktop package, named
# and described as before; its Depends move to it alone.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
unset(CPACK_DEBIAN_PACKAGE_DEPENDS)
# The desktop package keeps offering zelvaro-cli through its dependency.
set(CPACK_COMPONENT_UNSPECIFIED_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME zelvaro-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
# CPack puts the summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY) above it.
set(CPACK_DEBIAN_CLI_DESCRIPTION
"zelvaro-cli, the headless client, authenticates to the provider's access
server, keeps the session alive and reports the traffic, the money left and
the server's messages, without a desktop: in a terminal, or as a systemd
service on a router or a small always-on board that keeps the whole
household online. The package holds the program, an example configuration
in /usr/share/zelvaro/examples/ and the unit zelvaro-cli.service, which
stays disabled until enabled.")
if(CMAKE_CROSSCOMPILING)
  # Router builds are static: nothing to depend on, and dpkg-shlibdeps
  # cannot read the target's programs anyway.
  set(CPACK_DEBIAN_CLI_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_COMPONENTS_ALL cli)
endif()
if(ZV_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZV_DEB_ARCH})
endif()
