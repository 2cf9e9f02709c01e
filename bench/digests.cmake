# SHA-256 throughput over a 200 MB file, beside sha256sum on the same file
# (Linux; sha256sum from coreutils on the PATH).
if(NOT WIN32)
  add_executable(orlato_bench_digests ${CMAKE_CURRENT_SOURCE_DIR}/digests_bench.cpp)
  target_link_libraries(orlato_bench_digests PRIVATE orlato_system)
endif()
