#pragma once
// WAV files in the program's audio format: the reader used by the `encode` and
// `transcribe` tools, and a writer for tests and tools. Only plain PCM, mono,
// 16-bit, 16 kHz files are accepted; anything else is refused with a text the
// user can act on. Any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

// The samples of a WAV file held in memory. Errors: "not a RIFF/WAVE file",
// "truncated chunk", "expected mono 16-bit PCM at 16 kHz", "no audio data found".
Result<std::vector<std::int16_t>> parse_wav(std::string_view bytes);

// Reads the whole file and parses it. A file that cannot be read gives
// "reading " + the path + ": " + the system's reason.
Result<std::vector<std::int16_t>> read_wav(const std::filesystem::path& path);

// The 44 bytes before the samples of a WAV file that holds this many
// samples; the samples follow as append_wav_samples writes them. For files
// written piece by piece.
std::string wav_header(std::uint64_t sample_count, std::uint32_t rate);
// Appends the samples as a WAV file stores them (16-bit little-endian).
void append_wav_samples(std::string& out, std::span<const std::int16_t> samples);

// A complete WAV file: a RIFF header, a 16-byte "fmt " chunk for mono 16-bit
// PCM at the given rate, and one "data" chunk with the samples.
std::string wav_file_bytes(std::span<const std::int16_t> samples, std::uint32_t rate);

// Writes wav_file_bytes to the path, replacing the file safely (the old file
// stays whole when writing fails). Errors: "writing " + the path + ": " + reason.
Status write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                 std::uint32_t rate);

}  // namespace orlato
