# Qt layer of the main window (included from app/CMakeLists.txt when ZV_GUI).
find_library(ZV_XCB_LIBRARY xcb REQUIRED)
# Qt D-Bus: the taskbar watch of a StatusNotifier tray.
find_package(Qt6 REQUIRED COMPONENTS DBus)
# Qt Charts: the usage window.
find_package(Qt6 REQUIRED COMPONENTS Charts)

add_library(zv_app_ui STATIC
  ui/application.cpp
  ui/application.h
  ui/main_form.cpp
  ui/main_form.h
  ui/program.cpp
  ui/program.h
  ui/stat_grid.cpp
  ui/stat_grid.h
  ui/status_bar.cpp
  ui/status_bar.h
  ui/tray_host.cpp
  ui/tray_host.h
  ui/tray_host_watch.cpp
  ui/tray_host_watch.h
  ui/tray_icon.cpp
  ui/tray_icon.h
  ui/translations.cpp
  ui/translations.h
  ui/dialog_seam.cpp
  ui/dialog_seam.h
  ui/close_sequence.cpp
  ui/close_sequence.h
  ui/tray_control.cpp
  ui/tray_control.h
  ui/worker_bridge.cpp
  ui/worker_bridge.h
  ui/usage_form.cpp
  ui/usage_form.h
  ${PROJECT_SOURCE_DIR}/resources/ui/mainform.ui
)
target_link_libraries(zv_app_ui PUBLIC
  zv_app_core zv_protocol zv_settings zv_settings_ui zv_msgdb zv_messaging_ui zv_platform_qt zv_usage
  Qt6::Widgets Qt6::Gui Qt6::DBus Qt6::Charts ${ZV_XCB_LIBRARY} zv_warnings)
target_compile_definitions(zv_app_ui PRIVATE
  ZV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} ZV_VERSION_MINOR=${PROJECT_VERSION_MINOR})
zv_qt_target(zv_app_ui)

# Ukrainian and English translations of the windows (translations/*.ts),
# compiled to .qm and built into the program under :/i18n. The target
# update_translations runs lupdate over the windows' sources to refresh the
# .ts files; texts of the Qt-free window logic are marked ZV_TRANSLATE_NOOP.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
file(GLOB _zv_tr_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/app/core/*.h ${PROJECT_SOURCE_DIR}/app/core/*.cpp
  ${PROJECT_SOURCE_DIR}/app/ui/*.cpp ${PROJECT_SOURCE_DIR}/settings/*.cpp
  ${PROJECT_SOURCE_DIR}/messaging/*.cpp ${PROJECT_SOURCE_DIR}/resources/ui/*.ui)
qt_add_translations(zv_app_ui
  TS_FILES ${PROJECT_SOURCE_DIR}/translations/zelvaro_uk.ts ${PROJECT_SOURCE_DIR}/translations/zelvaro_en.ts
  RESOURCE_PREFIX /i18n
  SOURCES ${_zv_tr_sources}
  LUPDATE_OPTIONS -source-language ru_RU -locations none -tr-function-alias QT_TRANSLATE_NOOP+=ZV_TRANSLATE_NOOP)

add_executable(zelvaro main.cpp)
target_link_libraries(zelvaro PRIVATE zv_app_ui zv_warnings)
zv_qt_target(zelvaro)
