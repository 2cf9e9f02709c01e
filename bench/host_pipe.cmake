# The host thread beside a busy control pipe: the longest time its loop
# spends in pipe handling. Usage: orlato_bench_host_pipe [seconds]
if(NOT WIN32 AND TARGET orlato_fake)
  add_executable(orlato_bench_host_pipe ${CMAKE_CURRENT_LIST_DIR}/host_pipe_bench.cpp)
  target_link_libraries(orlato_bench_host_pipe PRIVATE orlato_system orlato_fake)
endif()
