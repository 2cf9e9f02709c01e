# A rewrite on the local text model on Linux: our request against `curl -N`
# posting the same body to the stand-in server, and from the answer's first
# byte to its first character in the GTK test field (see the top of
# text_model_bench.cpp).
orlato_desktop_bench(orlato_bench_text_model ${CMAKE_CURRENT_SOURCE_DIR}/text_model_bench.cpp)
