# The Linux host: GLib's main loop runs the host thread, and GDBus carries the
# single-instance name, the hand-over from a second start, the tray item with
# its menu and the desktop notices. Private, so that only what includes a
# GLib header of ours (the desktop tests, the tray benchmark) adds GLib's
# folders to its compile line; GLOBAL lets those folders link the same
# target. Included from src/CMakeLists.txt in the branch for systems other
# than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
target_link_libraries(orlato_platform PRIVATE PkgConfig::GIO)
