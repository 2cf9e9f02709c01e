# The host's substitute tray icons are drawn with GDI.
target_link_libraries(orlato_platform PUBLIC gdi32)
