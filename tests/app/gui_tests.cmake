# Widget tests: offscreen, the real protocol client on a fake transport.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(zv_app_gui_test main_form_test.cpp fake_server.h)
target_link_libraries(zv_app_gui_test PRIVATE zv_app_ui Qt6::Test GTest::gtest zv_warnings)
zv_qt_target(zv_app_gui_test)
target_compile_definitions(zv_app_gui_test PRIVATE ZV_PACKAGE_VERSION="${ZV_VERSION}")
gtest_discover_tests(zv_app_gui_test
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_TIMEOUT 30)

# The windows' language, offscreen: the captions in Russian, Ukrainian and
# English, the translation files against the built-in catalogues, and (once
# per locale below) the language that the user's locale chooses.
add_executable(zv_translation_test translation_test.cpp fake_server.h)
target_link_libraries(zv_translation_test PRIVATE zv_app_ui GTest::gtest zv_warnings)
zv_qt_target(zv_translation_test)
target_compile_definitions(zv_translation_test PRIVATE ZV_TS_DIR="${PROJECT_SOURCE_DIR}/translations")
gtest_discover_tests(zv_translation_test TEST_FILTER "-*SystemLocale*"
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_TIMEOUT 30)
# name | LANG | LANGUAGE | the language chosen ("" Russian); empty LANG or
# LANGUAGE: unset. LANGUAGE=uk under the C locale is ignored, as gettext does.
foreach(case "C|C|uk|" "POSIX|POSIX||" "none|||" "ru|ru_RU.UTF-8|ru:uk|" "uk|uk_UA.UTF-8||uk" "en|de_DE.UTF-8|de:en|en")
  string(REPLACE "|" ";" f "${case}")
  list(GET f 0 name)
  list(GET f 1 lang)
  list(GET f 2 language)
  list(GET f 3 expect)
  set(env "LC_ALL=unset:" "LC_MESSAGES=unset:" "QT_QPA_PLATFORM=set:offscreen" "ZV_EXPECT_LANGUAGE=set:${expect}")
  foreach(var LANG LANGUAGE)
    string(TOLOWER ${var} v)
    if("${${v}}" STREQUAL "")
      list(APPEND env "${var}=unset:")
    else()
      list(APPEND env "${var}=set:${${v}}")
    endif()
  endforeach()
  add_test(NAME zv_translation_locale_${name}
    COMMAND zv_translation_test --gtest_filter=*SystemLocale*)
  set_tests_properties(zv_translation_locale_${name} PROPERTIES LABELS gui ENVIRONMENT_MODIFICATION "${env}")
endforeach()

# The program under Xvfb with a real notification area (trayer).
add_test(NAME zv_app_tray_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tray_e2e.sh $<TARGET_FILE:zelvaro>)
set_tests_properties(zv_app_tray_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 120)

# The dialogs with sample contents on the current display, for screenshots.
add_executable(zv_window_gallery window_gallery.cpp)
target_link_libraries(zv_window_gallery PRIVATE zv_settings_ui zv_messaging_ui zv_app_ui zv_warnings)
zv_qt_target(zv_window_gallery)

# The tray icon's clicks, and the taskbar watch of a StatusNotifier tray on a
# private session bus.
add_executable(zv_tray_test tray_host_watch_test.cpp tray_icon_test.cpp)
target_link_libraries(zv_tray_test PRIVATE zv_app_ui Qt6::Test GTest::gtest zv_warnings)
zv_qt_target(zv_tray_test)
gtest_discover_tests(zv_tray_test
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_TIMEOUT 30)

# The program on a headless Wayland desktop (sway) whose notification area is
# a StatusNotifier tray (waybar), against the access server in a namespace.
if(TARGET zelvaro-access-server)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    include(${PROJECT_SOURCE_DIR}/tests/harness/NetnsTest.cmake)
    zv_add_netns_test(NAME zv_app_wayland_tray_e2e
      CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/wayland_tray.conf
      LABELS e2e
      TIMEOUT 180
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wayland_tray_e2e.py
              $<TARGET_FILE:zelvaro> $<TARGET_FILE:zv-saved-password>)
  endif()
endif()

# The tray while popups are open, the middle double-click and the exit with a
# silent server: the program on a desktop against an access server in a
# network namespace.
include(${PROJECT_SOURCE_DIR}/tests/harness/NetnsTest.cmake)
zv_add_netns_test(NAME zv_app_tray_popup_e2e
  CONFIG ${PROJECT_SOURCE_DIR}/tests/e2e/e2e.conf
  LABELS e2e threaded
  TIMEOUT 180
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tray_popup_e2e.sh $<TARGET_FILE:zelvaro>)

# The usage window offscreen over a recorded fixture.
add_executable(zv_usage_form_test usage_form_test.cpp)
target_link_libraries(zv_usage_form_test PRIVATE zv_app_ui GTest::gtest zv_warnings)
zv_qt_target(zv_usage_form_test)
gtest_discover_tests(zv_usage_form_test
  PROPERTIES LABELS gui ENVIRONMENT QT_QPA_PLATFORM=offscreen
  DISCOVERY_TIMEOUT 30)
