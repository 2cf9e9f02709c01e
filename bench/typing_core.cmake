# The live typer against the fake desktop: keystrokes per revision and the
# typer's own throughput. Usage: orlato_bench_live_typer [words]
if(TARGET orlato_fake)
  add_executable(orlato_bench_live_typer ${CMAKE_CURRENT_SOURCE_DIR}/live_typer_bench.cpp)
  target_link_libraries(orlato_bench_live_typer PRIVATE orlato_fake orlato_system)
endif()
