# A whole dictation on Linux: from the key's release to the last character in
# the GTK test field, and the host's CPU while listening, with our stand-in
# engine as the local engine (see the top of dictation_bench.cpp).
orlato_desktop_bench(orlato_bench_dictation ${CMAKE_CURRENT_SOURCE_DIR}/dictation_bench.cpp)
