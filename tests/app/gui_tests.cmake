# Widget tests: offscreen, the real protocol client on a fake transport.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(zv_app_gui_test main_form_test.cpp fake_server.h)
target_link_libraries(zv_app_gui_test PRIVATE zv_app_ui Qt6::Test GTest::gtest zv_warnings)
zv_qt_target(zv_app_gui_test)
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
