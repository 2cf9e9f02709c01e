# The caret tracker's thread is plain C++ that both systems' indicator
# adapters share; included from their own indicator fragments.
orlato_layer_link(adapters platform/shared ${CMAKE_CURRENT_LIST_DIR})
target_sources(orlato_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/caret_tracker_thread.cpp)
