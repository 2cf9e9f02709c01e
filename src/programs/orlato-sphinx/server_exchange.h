#pragma once
// The HTTP exchanges of the speech server, as whisper-server answers them:
// POST /inference with a multipart form (the WAV in "file"; the fields
// "response_format", "language", "temperature", "prompt" ...), POST /load to
// load another model folder, GET /health. Any thread: requests are read and
// answered side by side, while decoding and loading take turns on the one
// decoder.

#include <memory>
#include <mutex>
#include <string>

#include "access.h"
#include "core/engine/http_wire.h"
#include "server_request.h"
#include "sphinx_decoder.h"

namespace orlato::sphinx {

// The JSON of an /inference answer for a transcript: "text"; with
// verbose_json also "language" "en", "language_probabilities" {"en": 1},
// "duration" and "segments" (one segment from the first word to the last,
// with "no_speech_prob" the share of that stretch the decoder heard as
// silence or noise, and "avg_logprob" the mean log posterior of its words).
std::string inference_json(const Transcript& transcript, bool verbose);

class ServerExchange {
public:
    ServerExchange(std::unique_ptr<Decoder> decoder, Access access)
        : m_access(std::move(access)), m_decoder(std::move(decoder)) {}

    const Access& access() const { return m_access; }

    // The whole HTTP response for a request the reader has read completely
    // and whose key was checked.
    std::string answer(const HttpRequestReader& request);
    // The response for a request that could not be read.
    static std::string answer_bad_request(const HttpRequestReader& request);
    // The response for a request without the right key.
    static std::string answer_unauthorized();
    // The response for a connection the server has no room for.
    static std::string answer_busy();

private:
    std::string inference(const InferenceRequest& request);
    std::string load(const LoadRequest& request);

    const Access m_access;
    std::mutex m_decoder_mutex;
    std::unique_ptr<Decoder> m_decoder;  // guarded by m_decoder_mutex
};

}  // namespace orlato::sphinx
