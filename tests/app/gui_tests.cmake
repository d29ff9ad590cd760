# Widget tests: offscreen, the real protocol client on a fake transport.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(zv_app_gui_test main_form_test.cpp fake_server.h)
target_link_libraries(zv_app_gui_test PRIVATE zv_app_ui Qt6::Test GTest::gtest zv_warnings)
zv_qt_target(zv_app_gui_test)
target_compile_definitions(zv_app_gui_test PRIVATE ZV_PACKAGE_VERSION="${ZV_VERSION}")
gtest_discover_tests(zv_app_gui_test
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_TIMEOUT 30)

# The program under Xvfb with a real notification area (trayer).
add_test(NAME zv_app_tray_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tray_e2e.sh $<TARGET_FILE:zelvaro>)
set_tests_properties(zv_app_tray_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 120)

# The dialogs with sample contents on the current display, for screenshots.
add_executable(zv_window_gallery window_gallery.cpp)
target_link_libraries(zv_window_gallery PRIVATE zv_settings_ui zv_messaging_ui zv_warnings)
zv_qt_target(zv_window_gallery)
