# The control pipe's endpoint runs on standalone Asio (Debian libasio-dev,
# header-only). The cross build must not see the rest of /usr/include (the C
# library's headers there clash with mingw's), so Asio's header and folder
# are linked into a folder of their own in the build tree. The code the two
# systems' endpoints share lives in platform/asio.
if(NOT EXISTS /usr/include/asio.hpp)
  message(FATAL_ERROR "standalone Asio is missing: install libasio-dev (scripts/install-deps.sh)")
endif()
set(ORLATO_ASIO_INCLUDE ${CMAKE_BINARY_DIR}/asio-include)
file(MAKE_DIRECTORY ${ORLATO_ASIO_INCLUDE})
file(CREATE_LINK /usr/include/asio.hpp ${ORLATO_ASIO_INCLUDE}/asio.hpp SYMBOLIC)
file(CREATE_LINK /usr/include/asio ${ORLATO_ASIO_INCLUDE}/asio SYMBOLIC)
target_include_directories(orlato_platform SYSTEM PRIVATE ${ORLATO_ASIO_INCLUDE})
orlato_layer_link(${ORLATO_ADAPTER_LAYER} platform/asio ${CMAKE_CURRENT_LIST_DIR}/../asio)
# _WIN32_WINNT=0x0A00, which Asio asks for, is defined for the whole build.
target_compile_definitions(orlato_platform PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(orlato_platform PUBLIC ws2_32 mswsock)
