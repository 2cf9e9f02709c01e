# The listening indicator's drawing: one frame and the background per scale.
add_executable(orlato_bench_indicator ${CMAKE_CURRENT_SOURCE_DIR}/indicator_bench.cpp)
target_link_libraries(orlato_bench_indicator PRIVATE orlato_system)
