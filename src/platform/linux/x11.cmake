# The X11 desktop adapter (typing with XTEST, the selections, XFixes for the
# clipboard's owner changes). Included from src/CMakeLists.txt in the branch
# for systems other than Windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11_DESKTOP REQUIRED IMPORTED_TARGET x11 xtst xfixes xi)
target_link_libraries(orlato_platform PRIVATE PkgConfig::X11_DESKTOP)
