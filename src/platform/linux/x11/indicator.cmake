# The listening indicator on X11: RandR for the monitors and the Shape
# extension for the click-through and the pill's outline without a
# compositor. The caret tracker's thread is shared with Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11_INDICATOR REQUIRED IMPORTED_TARGET xrandr xext)
target_link_libraries(orlato_platform_x11 PRIVATE PkgConfig::X11_INDICATOR)
include(${CMAKE_CURRENT_LIST_DIR}/../../shared/indicator_shared.cmake)
