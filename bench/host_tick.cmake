# The host thread's busy time per listening tick with the indicator shown,
# through the real Linux host platform. Runs by hand against an X server and
# a session bus (see the top of host_tick_bench.cpp).
if(NOT WIN32)
  add_executable(orlato_bench_host_tick ${CMAKE_CURRENT_LIST_DIR}/host_tick_bench.cpp)
  target_link_libraries(orlato_bench_host_tick PRIVATE orlato_system)
endif()
