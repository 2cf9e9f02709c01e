# Typing on X11: our XTEST typing against `xdotool type` into the GTK test
# field. Runs by hand against an X server (see the top of typing_x11_bench.cpp).
if(NOT WIN32 AND TARGET orlato_gtk_field AND TARGET GTest::gtest)
  add_executable(orlato_bench_typing_x11 ${CMAKE_CURRENT_SOURCE_DIR}/typing_x11_bench.cpp)
  # The field's driver is shared with the desktop tests.
  target_include_directories(orlato_bench_typing_x11 PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(orlato_bench_typing_x11 PRIVATE orlato_system GTest::gtest)
  target_compile_definitions(orlato_bench_typing_x11 PRIVATE ORLATO_GTK_FIELD="$<TARGET_FILE:orlato_gtk_field>")
  add_dependencies(orlato_bench_typing_x11 orlato_gtk_field)
endif()
