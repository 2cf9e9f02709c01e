# SHA-256 and Ed25519 come from libgcrypt on both systems, through the one
# adapter in platform/gcrypt. The Windows build links Debian's static
# mingw-w64 build of it (libgcrypt-mingw-w64-dev), which needs libgpg-error
# and Winsock; the toolchain's sysroot holds both, so the linker finds them
# by name.
find_library(ORLATO_GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt REQUIRED)
find_library(ORLATO_GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error REQUIRED)
find_path(ORLATO_GCRYPT_INCLUDE gcrypt.h REQUIRED)
target_sources(orlato_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../gcrypt/digests_gcrypt.cpp)
target_include_directories(orlato_platform SYSTEM PRIVATE ${ORLATO_GCRYPT_INCLUDE})
target_link_libraries(orlato_platform PUBLIC ${ORLATO_GCRYPT_LIBRARY} ${ORLATO_GPG_ERROR_LIBRARY} ws2_32)
