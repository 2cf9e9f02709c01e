# The Linux audio adapters: PulseAudio through libpulse for the microphones
# and the speakers, LAME for MP3, and libdbus for logind's wake-up notice. Included from src/CMakeLists.txt in the
# branch for systems other than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# LAME ships no pkg-config file.
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
target_include_directories(orlato_platform PRIVATE ${MP3LAME_INCLUDE_DIR})
target_link_libraries(orlato_platform PUBLIC PkgConfig::PULSE ${MP3LAME_LIBRARY})
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(orlato_platform PRIVATE PkgConfig::DBUS)
