# Pause detection and chunk analysis on generated speech-like audio.
add_executable(orlato_bench_pauses ${CMAKE_CURRENT_SOURCE_DIR}/pauses_bench.cpp)
target_link_libraries(orlato_bench_pauses PRIVATE orlato_system)
