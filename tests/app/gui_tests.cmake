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
target_link_libraries(zv_window_gallery PRIVATE zv_settings_ui zv_messaging_ui zv_warnings)
zv_qt_target(zv_window_gallery)
