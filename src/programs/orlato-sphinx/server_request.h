#pragma once
// What a client asks of the speech server, read from one complete HTTP
// request: the path and method, the multipart form and the WAV in it. Kept
// apart from the answers and the decoder because these are bytes any local
// process may send, so the fuzz target of the requests (fuzz/) calls exactly
// this without a model loaded. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine/http_wire.h"

namespace orlato::sphinx {

// The largest request body accepted, 32 MiB: over 17 minutes of 16 kHz
// mono 16-bit audio. The program cuts its chunks at the speaker's pauses, so
// they last seconds; even a stretch of speech that long without a pause
// fits. Larger bodies are answered 413 as soon as their head says so, and no
// client can make the server hold more than this per connection.
inline constexpr std::size_t k_max_body = 32 * 1024 * 1024;

// GET /health.
struct HealthRequest {};

// POST /inference: the samples of the "file" field and the response_format
// ("json", "verbose_json" or "text").
struct InferenceRequest {
    std::vector<std::int16_t> samples;
    std::string format;
};

// POST /load: the model folder (or a file in it) of the "model" field.
struct LoadRequest {
    std::string model;
};

// A request the server answers with an error: the status, its reason phrase
// and the message of the JSON error answer.
struct Refusal {
    int status = 400;
    std::string reason;
    std::string message;
};

using ServerRequest = std::variant<Refusal, HealthRequest, InferenceRequest, LoadRequest>;

// Whether the value of an Authorization header is "Bearer " + key (the
// scheme in any case, spaces around the key ignored). Every character of the
// key is compared whatever the first wrong one, so the time taken tells
// nothing about how much of a guess was right; the key's length is no
// secret.
bool carries_key(std::optional<std::string_view> authorization, std::string_view key);

// Reads a request the reader has read completely (Done).
ServerRequest read_server_request(const HttpRequestReader& request);

// The refusal of a request the reader could not read (Bad): 413 for a body
// over the limit, else 400 with the reader's error.
Refusal refusal_of_bad_request(const HttpRequestReader& request);

}  // namespace orlato::sphinx
