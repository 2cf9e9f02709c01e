# One /inference round trip through engine_request against curl posting the
# same form to the same stand-in server (Linux; needs curl on the PATH).
if(NOT WIN32 AND TARGET orlato_test_engine_server)
  add_executable(orlato_bench_engine_request ${CMAKE_CURRENT_SOURCE_DIR}/engine_request_bench.cpp)
  target_link_libraries(orlato_bench_engine_request PRIVATE orlato_system)
  target_compile_definitions(orlato_bench_engine_request PRIVATE
    ORLATO_TEST_ENGINE_SERVER="$<TARGET_FILE:orlato_test_engine_server>")
  add_dependencies(orlato_bench_engine_request orlato_test_engine_server)
endif()
