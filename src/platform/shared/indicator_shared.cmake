# The caret tracker's thread is plain C++ that both systems' indicator
# adapters share; included from their own indicator fragments, it joins the
# fragment's target (ORLATO_ADAPTER) and its layer folder.
orlato_layer_link(${ORLATO_ADAPTER_LAYER} platform/shared ${CMAKE_CURRENT_LIST_DIR})
target_sources(${ORLATO_ADAPTER} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/caret_tracker_thread.cpp)
