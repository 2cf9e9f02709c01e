# The Linux audio adapters: PulseAudio through libpulse for the microphones
# and the speakers, and LAME for MP3.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# LAME ships no pkg-config file.
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
target_include_directories(orlato_platform_pulse PRIVATE ${MP3LAME_INCLUDE_DIR})
target_link_libraries(orlato_platform_pulse PUBLIC PkgConfig::PULSE ${MP3LAME_LIBRARY})
# Capture reopens its stream when logind says the machine woke (dbus/); the
# encoder words its failures with the errno reasons of posix/.
orlato_adapter_sees(pulse dbus)
orlato_adapter_sees(pulse posix)
