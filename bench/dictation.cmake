# A whole dictation on Linux: from the key's release to the last character in
# the GTK test field, and the host's CPU while listening, with our stand-in
# engine as the local engine (see the top of dictation_bench.cpp).
if(NOT WIN32 AND TARGET orlato_gtk_field AND TARGET orlato_test_engine_server AND TARGET GTest::gtest)
  add_executable(orlato_bench_dictation ${CMAKE_CURRENT_SOURCE_DIR}/dictation_bench.cpp)
  # The drivers of the field, the microphone and the engine are shared with
  # the desktop tests.
  target_include_directories(orlato_bench_dictation PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(orlato_bench_dictation PRIVATE orlato_app GTest::gtest)
  target_compile_definitions(orlato_bench_dictation PRIVATE
    ORLATO_GTK_FIELD="$<TARGET_FILE:orlato_gtk_field>"
    ORLATO_TEST_ENGINE_SERVER="$<TARGET_FILE:orlato_test_engine_server>")
  add_dependencies(orlato_bench_dictation orlato_gtk_field orlato_test_engine_server)
endif()
