# The control pipe's protocol in process: lines through one connection over
# the fake endpoint. Usage: orlato_bench_pipe [lines]
if(TARGET orlato_fake)
  add_executable(orlato_bench_pipe ${CMAKE_CURRENT_SOURCE_DIR}/pipe_bench.cpp)
  target_link_libraries(orlato_bench_pipe PRIVATE orlato_fake orlato_system)
endif()
