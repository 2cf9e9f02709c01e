# The Linux tray: a StatusNotifierItem with its dbusmenu and the desktop
# notices, all over the session bus through GDBus. Private, so that only what
# includes the tray's header (the desktop tests, the tray benchmark) adds
# GLib's folders to its compile line; GLOBAL lets those folders link the
# same target. Included from src/CMakeLists.txt in the branch for systems
# other than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
target_link_libraries(orlato_platform PRIVATE PkgConfig::GIO)
