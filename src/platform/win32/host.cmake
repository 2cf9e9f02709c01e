# The host's substitute tray icons are drawn with GDI, as are the listening
# indicator's layered windows; the indicator asks other programs for their
# caret through their accessibility objects (oleacc, with COM's VARIANT from
# oleaut32).
target_link_libraries(orlato_platform PUBLIC gdi32 oleacc oleaut32 uuid)
# The caret tracker runs on the thread both systems share.
include(${CMAKE_CURRENT_LIST_DIR}/../shared/indicator_shared.cmake)
