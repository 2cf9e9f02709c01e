# HTTPS on Linux: libcurl (Debian libcurl4-openssl-dev) with the system's
# certificate store.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CURL IMPORTED_TARGET libcurl)
if(NOT CURL_FOUND)
  message(FATAL_ERROR "libcurl is missing: install libcurl4-openssl-dev (scripts/install-deps.sh)")
endif()
target_link_libraries(orlato_platform_curl PRIVATE PkgConfig::CURL)
