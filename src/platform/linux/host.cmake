# The Linux host: GLib's main loop runs the host thread, and GDBus carries the
# single-instance name, the hand-over from a second start, the tray item with
# its menu and the desktop notices. Public, since the desktop tests hand the
# tray adapter a GDBusConnection of their own. Included from
# src/CMakeLists.txt in the branch for systems other than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(orlato_platform PUBLIC PkgConfig::HOST_GIO)
