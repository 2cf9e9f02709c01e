# A long run on Linux: 300 dictations into the GTK test field, then an idle
# engine suspended and resumed for half an hour, with memory, descriptors,
# threads and child processes before and after (see the top of
# soak_bench.cpp).
orlato_desktop_bench(orlato_bench_soak ${CMAKE_CURRENT_SOURCE_DIR}/soak_bench.cpp)
