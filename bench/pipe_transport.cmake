# The control pipe's transport over the real Unix socket: one event to 16
# connected clients. Usage: orlato_bench_pipe_transport [rounds]
if(NOT WIN32)
  add_executable(orlato_bench_pipe_transport ${CMAKE_CURRENT_LIST_DIR}/pipe_transport_bench.cpp)
  target_link_libraries(orlato_bench_pipe_transport PRIVATE orlato_system)
endif()
