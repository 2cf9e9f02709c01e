# The listening indicator on X11: RandR for the monitors, the Shape
# extension for the click-through and the pill's outline without a
# compositor, and AT-SPI to find the text caret of other programs. Included
# from src/CMakeLists.txt in the branch for systems other than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11_INDICATOR REQUIRED IMPORTED_TARGET xrandr xext atspi-2)
target_link_libraries(orlato_platform PRIVATE PkgConfig::X11_INDICATOR)
include(${CMAKE_CURRENT_LIST_DIR}/../shared/indicator_shared.cmake)
