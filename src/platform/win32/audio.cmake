# The Windows audio adapters: WASAPI (ole32 for COM) for the microphones and
# the speakers. Media Foundation is loaded at run time by the MP3 encoder, so
# that the program starts on Windows editions without it; nothing links to it.
target_link_libraries(orlato_platform PUBLIC ole32)
