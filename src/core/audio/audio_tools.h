#pragma once
// The command-line tools `mic` and `encode`. They run on the main thread to
// completion; what they print goes through `print`, one line per call without
// the line feed (the program entry writes it to the standard error stream).
// Errors are returned for the entry to print after "error: ".

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "platform/audio_capture.h"
#include "platform/mp3_encoder.h"

namespace orlato {

using ToolPrint = std::function<void(std::string_view line)>;

// `mic`: records three seconds from the default microphone and prints the
// number of samples and the peak level in percent.
Status run_mic_tool(CaptureBackend& backend, const ToolPrint& print);

// `encode <wav> <mp3>`: reads the WAV file, applies the voice-memo level
// adjustment and writes the MP3 file; prints "wrote " and the MP3 path.
Status run_encode_tool(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                       Mp3Encoder& encoder, const ToolPrint& print);

}  // namespace orlato
