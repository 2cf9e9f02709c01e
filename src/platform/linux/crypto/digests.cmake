# SHA-256 and Ed25519 come from libgcrypt on both systems, through the one
# adapter in platform/gcrypt, which this folder builds for Linux.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GCRYPT IMPORTED_TARGET libgcrypt)
if(NOT GCRYPT_FOUND)
  message(FATAL_ERROR "libgcrypt is missing: install libgcrypt20-dev (scripts/install-deps.sh)")
endif()
target_sources(orlato_platform_crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../gcrypt/digests_gcrypt.cpp)
target_link_libraries(orlato_platform_crypto PRIVATE PkgConfig::GCRYPT)
