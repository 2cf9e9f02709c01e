# The X11 desktop session: typing with XTEST, the selections, XFixes for the
# clipboard's owner changes, XInput2 for the hotkeys. GLib's main loop runs
# the host thread (host_platform_linux.cpp), so GIO's folders are needed here
# too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11_DESKTOP REQUIRED IMPORTED_TARGET x11 xtst xfixes xi)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
target_link_libraries(orlato_platform_x11 PRIVATE PkgConfig::X11_DESKTOP PkgConfig::GIO)
# The session's host loop owns the bus name, the tray item and its notices
# (dbus/), and wakes on the inbox and the signals of posix/; the indicator
# asks AT-SPI and the desktop portal (dbus/) for the caret and the accent.
orlato_adapter_sees(x11 dbus)
orlato_adapter_sees(x11 posix)
