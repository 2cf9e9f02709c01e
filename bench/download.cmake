# Downloads from the tests' loopback HTTPS server through our client beside
# `curl -o`, SHA-256 of the file beside sha256sum, and a resume after a cut
# that counts the bytes served (Linux; python3, openssl, curl on the PATH).
if(NOT WIN32)
  add_executable(orlato_bench_download ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/linux/test_system_linux.cpp)
  target_include_directories(orlato_bench_download PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(orlato_bench_download PRIVATE orlato_system)
  target_compile_definitions(orlato_bench_download PRIVATE
    ORLATO_TEST_HTTPS_SERVER="${PROJECT_SOURCE_DIR}/tests/programs/https_server/https_server.py")
endif()
