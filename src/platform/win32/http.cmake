# HTTPS on Windows: WinHTTP, with the system's certificate store and
# automatic proxy setting.
target_link_libraries(orlato_platform PUBLIC winhttp)
