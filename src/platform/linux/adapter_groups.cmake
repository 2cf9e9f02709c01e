# The Linux adapters, one library per folder by what they speak: x11/ (the
# X11 desktop session), pulse/ (audio), dbus/ (GDBus, libdbus and AT-SPI),
# posix/ (files, processes, sockets, the pipe), curl/ (HTTPS) and crypto/
# (the digests). Each library sees the ports, base and its own folder only,
# so an include of another group's header fails to compile unless the
# group's fragment allows it with orlato_adapter_sees. A desktop session of
# another kind is one more folder here. Included from src/CMakeLists.txt for
# systems other than Windows.

set(ORLATO_LINUX_ADAPTERS ${CMAKE_CURRENT_LIST_DIR})

# Lets the group's library include the headers of one other group and link
# it; the fragment that calls it says why.
function(orlato_adapter_sees group other)
  orlato_layer_link(adapters-${group} platform/linux/${other} ${ORLATO_LINUX_ADAPTERS}/${other})
  target_link_libraries(orlato_platform_${group} PRIVATE orlato_platform_${other})
endfunction()

# orlato_platform stays the one name the program, the tests and the
# benchmarks link; its include folder sees every group, since the tests of
# the adapters reach their private headers.
add_library(orlato_platform INTERFACE)
orlato_layer_link(adapters platform/linux ${ORLATO_LINUX_ADAPTERS})
orlato_layer_link(adapters platform/shared ${ORLATO_LINUX_ADAPTERS}/../shared)
target_include_directories(orlato_platform INTERFACE ${ORLATO_LAYERS}/adapters)

file(GLOB ORLATO_ADAPTER_GROUPS CONFIGURE_DEPENDS LIST_DIRECTORIES true ${ORLATO_LINUX_ADAPTERS}/*)
foreach(folder IN LISTS ORLATO_ADAPTER_GROUPS)
  if(NOT IS_DIRECTORY ${folder})
    continue()
  endif()
  get_filename_component(group ${folder} NAME)
  set(ORLATO_ADAPTER orlato_platform_${group})
  set(ORLATO_ADAPTER_LAYER adapters-${group})
  file(GLOB ORLATO_GROUP_SOURCES CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_library(${ORLATO_ADAPTER} STATIC ${ORLATO_GROUP_SOURCES})
  file(REMOVE_RECURSE ${ORLATO_LAYERS}/${ORLATO_ADAPTER_LAYER})
  orlato_layer_link(${ORLATO_ADAPTER_LAYER} platform/linux/${group} ${folder})
  target_include_directories(${ORLATO_ADAPTER} PRIVATE ${ORLATO_LAYERS}/${ORLATO_ADAPTER_LAYER})
  target_link_libraries(${ORLATO_ADAPTER} PUBLIC orlato_ports)
  file(GLOB ORLATO_GROUP_FRAGMENTS CONFIGURE_DEPENDS ${folder}/*.cmake)
  foreach(fragment IN LISTS ORLATO_GROUP_FRAGMENTS)
    include(${fragment})
  endforeach()
  target_link_libraries(orlato_platform INTERFACE ${ORLATO_ADAPTER})
endforeach()
