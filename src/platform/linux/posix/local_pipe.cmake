# The control pipe's endpoint runs on standalone Asio (Debian libasio-dev,
# header-only; natively its header is in /usr/include already). The code the
# two systems' endpoints share lives in platform/asio.
if(NOT EXISTS /usr/include/asio.hpp)
  message(FATAL_ERROR "standalone Asio is missing: install libasio-dev (scripts/install-deps.sh)")
endif()
orlato_layer_link(${ORLATO_ADAPTER_LAYER} platform/asio ${CMAKE_CURRENT_LIST_DIR}/../../asio)
target_compile_definitions(orlato_platform_posix PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
