# The known-folder ids (FOLDERID_Documents) live in mingw's uuid library.
target_link_libraries(orlato_platform PUBLIC uuid)
