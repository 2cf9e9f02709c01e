# The Linux host: GLib's main loop runs the host thread, and GDBus carries the
# single-instance name, the hand-over from a second start and the tray.
# Included from src/CMakeLists.txt in the branch for systems other than
# Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(orlato_platform PRIVATE PkgConfig::HOST_GIO)
