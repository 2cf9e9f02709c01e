# The Linux tray against xfce4-panel and dunst on a private session bus: how
# long adding the icon takes until the panel's watcher lists it, and how long
# a notice takes. Runs by hand against an X server (see the top of
# tray_bench.cpp).
if(NOT WIN32)
  add_executable(orlato_bench_tray ${CMAKE_CURRENT_SOURCE_DIR}/tray_bench.cpp)
  # The desktop services are started with the helper the desktop tests use.
  target_include_directories(orlato_bench_tray PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(orlato_bench_tray PRIVATE orlato_system PkgConfig::GIO)
endif()
