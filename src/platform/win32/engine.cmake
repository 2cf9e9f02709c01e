# Winsock for the loopback connections to the engine servers, the IP helper
# for the TCP table, and bcrypt for the system's random source. DXGI (the
# graphics adapters) is loaded at run time, so nothing links to it.
target_link_libraries(orlato_platform PUBLIC ws2_32 iphlpapi bcrypt)
