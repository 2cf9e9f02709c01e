# The Linux host's bus: GDBus carries the single-instance name, the hand-over
# from a second start, the tray item with its menu, the desktop notices and
# the portal's accent colour; libdbus watches logind for the machine's wake;
# AT-SPI finds the text caret of other programs. GIO is private, so that only
# what includes a GLib header of ours (the desktop tests, the tray benchmark)
# adds GLib's folders to its compile line; GLOBAL lets those folders link the
# same target.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
target_link_libraries(orlato_platform_dbus PRIVATE PkgConfig::GIO PkgConfig::DBUS PkgConfig::ATSPI)
