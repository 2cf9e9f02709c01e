/*
 * Turns a complete request into the full text of its HTTP response. A request is first parsed into
 * a variant of refusal, health, inference or load, and the alternative it holds decides which code
 * answers; refusals and failures end as a JSON object with one "error" string. Inference and load
 * share the one decoder under a mutex, while parsing, health answers and the building of responses
 * run without it.
 */
#include "server_exchange.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/path_text.h"
#include "model_check.h"

namespace orlato::sphinx {
namespace {

constexpr double k_frames_per_second = 100.0;

// Compact JSON. Messages can echo bytes the client sent, such as an unsupported response_format,
// and dump() would throw on invalid UTF-8 by default; the replace handler puts U+FFFD there
// instead.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_answer(int status, std::string_view reason, const nlohmann::json& value) {
    return http_response(status, reason, "application/json", json_text(value));
}

std::string error_answer(int status, std::string_view reason, std::string_view message) {
    return json_answer(status, reason, nlohmann::json{{"error", std::string(message)}});
}

std::string refused(const Refusal& refusal) { return error_answer(refusal.status, refusal.reason, refusal.message); }

}  // namespace

std::string inference_json(const Transcript& transcript, bool verbose) {
    std::string text;
    // Each word brings its own leading space, so the text starts with one: " hello world".
    for (const Word& word : transcript.words) text += " " + word.text;
    nlohmann::json answer{{"text", text}};
    if (!verbose) return json_text(answer);

    answer["task"] = "transcribe";
    answer["language"] = "en";
    // Frames become seconds here: 250 frames give 2.5.
    answer["duration"] = transcript.frames / k_frames_per_second;
    answer["language_probabilities"] = nlohmann::json{{"en", 1.0}};
    nlohmann::json segments = nlohmann::json::array();
    if (!transcript.words.empty()) {
        const int start = transcript.words.front().start_frame;
        const int end = std::max(transcript.words.back().end_frame, start);
        int word_frames = 0;
        double log_posterior = 0.0;
        for (const Word& word : transcript.words) {
            // end_frame is the word's last frame, not the one after it, hence the + 1: frames 10
            // to 19 count as 10.
            word_frames += std::max(word.end_frame - word.start_frame + 1, 0);
            log_posterior += word.log_posterior;
        }
        const int span = end - start + 1;
        // Words at frames 10-19 and 30-39 fill 20 of a span of 30, so a third is silent. The min
        // keeps overlapping words from making the share negative.
        const double silent = span > 0 ? 1.0 - std::min(1.0, static_cast<double>(word_frames) / span) : 1.0;
        segments.push_back(nlohmann::json{
            {"id", 0},
            {"start", start / k_frames_per_second},
            {"end", (end + 1) / k_frames_per_second},
            {"text", text},
            {"no_speech_prob", silent},
            {"avg_logprob", log_posterior / static_cast<double>(transcript.words.size())},
        });
    }
    answer["segments"] = std::move(segments);
    return json_text(answer);
}

std::string ServerExchange::answer_bad_request(const HttpRequestReader& request) {
    return refused(refusal_of_bad_request(request));
}

std::string ServerExchange::answer_unauthorized() {
    return error_answer(401, "Unauthorized", "a valid key is required");
}

std::string ServerExchange::answer_busy() {
    return error_answer(503, "Service Unavailable", "the server is busy; try again");
}

std::string ServerExchange::answer(const HttpRequestReader& request) {
    ServerRequest asked = read_server_request(request);
    if (const auto* refusal = std::get_if<Refusal>(&asked)) return refused(*refusal);
    if (std::holds_alternative<HealthRequest>(asked)) return json_answer(200, "OK", nlohmann::json{{"status", "ok"}});
    if (const auto* inference_request = std::get_if<InferenceRequest>(&asked)) return inference(*inference_request);
    // Load is the only alternative left here; a new one in ServerRequest needs its own branch
    // above, or std::get throws.
    return load(std::get<LoadRequest>(asked));
}

std::string ServerExchange::inference(const InferenceRequest& request) {
    // The lambda limits the lock to the decoding, so the answer is built while another request may
    // decode.
    Result<Transcript> transcript = [&] {
        std::lock_guard lock(m_decoder_mutex);
        return m_decoder->decode(request.samples);
    }();
    if (!transcript) return error_answer(500, "Internal Server Error", transcript.error().text);
    if (request.format == "text") {
        std::string text;
        for (const Word& word : transcript->words) text += (text.empty() ? "" : " ") + word.text;
        return http_response(200, "OK", "text/plain; charset=utf-8", text + "\n");
    }
    return http_response(200, "OK", "application/json",
                         inference_json(*transcript, request.format == "verbose_json"));
}

std::string ServerExchange::load(const LoadRequest& request) {
    auto folder = m_access.allowed_model_folder(path_from_utf8(request.model));
    if (!folder) return refused(folder.error());
    // Tried in a child first, while decoding goes on: a damaged model would
    // otherwise end the server.
    if (Status checked = check_model_in_child(*folder); !checked) {
        return error_answer(400, "Bad Request", checked.error().text);
    }
    // pocketsphinx's logging and its model reading are not known to be safe
    // beside a decoding, so a load takes its turn like one.
    std::lock_guard lock(m_decoder_mutex);
    // Until the assignment below, the old and the new model are both in memory.
    Result<std::unique_ptr<Decoder>> decoder = Decoder::load(*folder);
    // The old model stays when the new one fails, so the server keeps working.
    if (!decoder) return error_answer(400, "Bad Request", decoder.error().text);
    // This destroys the old decoder, so it must happen under the lock: a decode still running
    // would lose its handles.
    m_decoder = std::move(*decoder);
    return http_response(200, "OK", "text/plain; charset=utf-8", "Load was successful!");
}

}  // namespace orlato::sphinx
