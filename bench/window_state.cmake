# The settings window's state as the host builds, compares and writes it on
# each tick, and the window reads it. Usage: orlato_bench_window_state [runs]
add_executable(orlato_bench_window_state ${CMAKE_CURRENT_SOURCE_DIR}/window_state_bench.cpp)
target_link_libraries(orlato_bench_window_state PRIVATE orlato_core)
target_include_directories(orlato_bench_window_state PRIVATE ${PROJECT_SOURCE_DIR}/tests)
