# The one version of the program: ZV_VERSION = major.minor.protocol.
# Major and minor are the project's version (project() in CMakeLists.txt);
# the third number is the protocol version of the client (kProtocolVersion in
# protocol/wire.h), the same three numbers the status bar shows after
# " Ver. ". The Debian package, its changelog and the AppStream releases carry
# this version; configuring stops when the changelog's newest entry has
# another one.
file(STRINGS ${PROJECT_SOURCE_DIR}/protocol/wire.h _zv_proto_line
     REGEX "kProtocolVersion = [0-9]+")
if(NOT _zv_proto_line MATCHES "kProtocolVersion = ([0-9]+)")
  message(FATAL_ERROR "kProtocolVersion not found in protocol/wire.h")
endif()
set(ZV_PROTOCOL_VERSION ${CMAKE_MATCH_1})
set(ZV_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${ZV_PROTOCOL_VERSION}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/protocol/wire.h ${PROJECT_SOURCE_DIR}/packaging/changelog)

# The releases of packaging/changelog, newest first: ZV_CHANGELOG_VERSIONS
# and ZV_CHANGELOG_DATES (YYYY-MM-DD) in the same order.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _zv_changelog ENCODING UTF-8)
set(ZV_CHANGELOG_VERSIONS "")
set(ZV_CHANGELOG_DATES "")
set(_zv_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS _zv_changelog)
  if(line MATCHES "^zelvaro \\(([^)]+)\\) ")
    list(APPEND ZV_CHANGELOG_VERSIONS ${CMAKE_MATCH_1})
  elseif(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(_day ${CMAKE_MATCH_1})
    set(_year ${CMAKE_MATCH_3})
    list(FIND _zv_months ${CMAKE_MATCH_2} _month)
    string(REGEX REPLACE "^0" "" _day ${_day})
    if(_month LESS 0)
      message(FATAL_ERROR "packaging/changelog: unknown month in '${line}'")
    endif()
    math(EXPR _month "${_month} + 1")
    if(_month LESS 10)
      set(_month 0${_month})
    endif()
    if(_day LESS 10)
      set(_day 0${_day})
    endif()
    list(APPEND ZV_CHANGELOG_DATES "${_year}-${_month}-${_day}")
  endif()
endforeach()
list(LENGTH ZV_CHANGELOG_VERSIONS _n_versions)
list(LENGTH ZV_CHANGELOG_DATES _n_dates)
if(_n_versions EQUAL 0 OR NOT _n_versions EQUAL _n_dates)
  message(FATAL_ERROR "packaging/changelog: every entry needs a header line and a trailer line")
endif()
list(GET ZV_CHANGELOG_VERSIONS 0 _zv_newest)
if(NOT _zv_newest STREQUAL ZV_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is ${_zv_newest}, the program's version is "
                      "${ZV_VERSION}; add an entry for ${ZV_VERSION}")
endif()
