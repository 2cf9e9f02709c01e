#pragma once
// Facts about the MP3 files the program writes, shared by the encoders of
// both systems. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orlato {

// Bit rates, in bytes per second: 128 kbit/s first, 64 kbit/s when the
// encoder refuses the first.
inline constexpr std::uint32_t k_mp3_bytes_per_second = 16000;
inline constexpr std::uint32_t k_mp3_fallback_bytes_per_second = 8000;

inline constexpr std::string_view k_mp3_no_audio = "encoding the MP3 failed: no audio came out";

// The first of 32,000, 44,100 and 48,000 that is not below the input rate
// (48,000 for anything higher).
std::uint32_t mp3_output_rate(std::uint32_t input_rate);

// The length of an ID3v2 tag at the start of the file (its 10-byte header,
// the size from bytes 6 to 9 as four 7-bit bytes, and a 10-byte footer when
// flag 0x10 of byte 5 is set), or 0 when the file does not begin with one.
// The length may exceed the file's size when the tag is cut short.
std::size_t id3v2_tag_length(std::string_view file_start);

}  // namespace orlato
