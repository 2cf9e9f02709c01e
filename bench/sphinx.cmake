# How fast orlato-sphinx decodes speech: the real-time factor over the spoken
# sample made at build time. Linux only, like the server.
if(NOT WIN32 AND TARGET orlato-sphinx AND ORLATO_SPEECH_SAMPLE)
  set(ORLATO_SPHINX_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/programs/orlato-sphinx)
  add_executable(orlato_bench_sphinx ${CMAKE_CURRENT_SOURCE_DIR}/sphinx_bench.cpp
                 ${ORLATO_SPHINX_SOURCE_DIR}/sphinx_decoder.cpp)
  target_include_directories(orlato_bench_sphinx SYSTEM PRIVATE ${ORLATO_SPHINX_INCLUDES})
  target_include_directories(orlato_bench_sphinx PRIVATE ${ORLATO_SPHINX_SOURCE_DIR})
  target_link_libraries(orlato_bench_sphinx PRIVATE orlato_system ${ORLATO_SPHINX_LIBRARIES})
  target_compile_definitions(orlato_bench_sphinx PRIVATE ORLATO_SPEECH_SAMPLE="${ORLATO_SPEECH_SAMPLE}")
  add_dependencies(orlato_bench_sphinx orlato_speech_sample)
endif()
