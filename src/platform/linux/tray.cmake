# The Linux tray: a StatusNotifierItem with its dbusmenu and the desktop
# notices, all over the session bus through GDBus. Public, since the host
# loop and the desktop tests hand the adapter their GDBusConnection. Included
# from src/CMakeLists.txt in the branch for systems other than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(orlato_platform PUBLIC PkgConfig::GIO)
