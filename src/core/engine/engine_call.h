#pragma once
// The two shapes of request that carry audio to an engine server: the
// multipart form of a whisper-style server and the chat completion of a
// llama-style server. The engine runner sends one of them to warm a server
// up; the speech exchange decides what the fields hold and reads the answers.
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"

namespace orlato {

struct FormField {
    std::string name;
    std::string value;
    bool operator==(const FormField&) const = default;
};
using FormFields = std::vector<FormField>;

// One HTTP request for engine_request: the request line, the header lines
// (each ending in CR LF) and the body.
struct EngineCall {
    std::string request_line;
    std::string headers;
    std::string body;
};

// The bytes per second of the WAV files we send: 16 kHz mono 16-bit.
inline constexpr std::uint32_t k_wav_bytes_per_second = 32000;

inline constexpr std::string_view k_audio_boundary = "orlato-audio-boundary-7f3a9c";

// "POST /inference" with the fields and the WAV as a multipart form; a key,
// when not empty, goes into the Authorization header (whisper-server ignores
// the header, orlato-sphinx requires it).
EngineCall whisper_call(const FormFields& fields, std::string_view wav, std::string_view key = {});

// "POST /v1/chat/completions": the "context" field as a system message, the
// WAV as Base64 input audio and, when `answer_start` is not empty, an
// assistant message with that content for the model to continue from; the
// key goes into the Authorization header.
EngineCall llama_call(const FormFields& fields, std::string_view wav, std::string_view key,
                      std::string_view answer_start = {});

}  // namespace orlato
