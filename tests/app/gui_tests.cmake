# Widget tests: offscreen, the real protocol client on a fake transport.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(zv_app_gui_test main_form_test.cpp fake_server.h)
target_link_libraries(zv_app_gui_test PRIVATE zv_app_ui Qt6::Test GTest::gtest zv_warnings)
zv_qt_target(zv_app_gui_test)
gtest_discover_tests(zv_app_gui_test
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_TIMEOUT 30)
