#pragma once
// MP3 encoding for voice memos and the `encode` tool: Media Foundation's
// encoder on Windows, LAME on Linux. Mono 16-bit input at any rate; the
// output rate is mp3_output_rate of the input (32,000 for 16 kHz) at 128
// kbit/s, or 64 kbit/s when the encoder refuses 128. Any thread, one encoding
// at a time per encoder object.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "base/error.h"

namespace orlato {

// Fills the buffer with the next samples and returns how many it delivered;
// 0 ends the stream. An error ends the encoding with that error.
using SampleSource = std::function<Result<std::size_t>(std::span<std::int16_t> buffer)>;

class Mp3Encoder {
public:
    virtual ~Mp3Encoder() = default;
    // Writes the MP3 file at the path. On failure no partial file is left.
    // A stream that gives no audio fails with "encoding the MP3 failed: no
    // audio came out".
    virtual Status encode_mp3(const std::filesystem::path& path, std::uint32_t rate,
                              const SampleSource& source) = 0;
};

// The encoder of this system. Called by the program entry only.
std::unique_ptr<Mp3Encoder> make_mp3_encoder();

}  // namespace orlato
