#include "server_exchange.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/path_text.h"
#include "base/text.h"
#include "core/audio/wav.h"

namespace orlato::sphinx {
namespace {

constexpr double k_frames_per_second = 100.0;

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_answer(int status, std::string_view reason, const nlohmann::json& value) {
    return http_response(status, reason, "application/json", json_text(value));
}

std::string error_answer(int status, std::string_view reason, std::string_view message) {
    return json_answer(status, reason, nlohmann::json{{"error", std::string(message)}});
}

const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name) {
    for (const FormPart& part : parts) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

std::string_view field(const std::vector<FormPart>& parts, std::string_view name, std::string_view fallback) {
    const FormPart* part = find_part(parts, name);
    return part ? std::string_view(part->data) : fallback;
}

Result<std::vector<FormPart>> read_form(const HttpRequestReader& request) {
    std::optional<std::string_view> type = request.header("Content-Type");
    return parse_form_data(type.value_or(""), request.body());
}

}  // namespace

std::string inference_json(const Transcript& transcript, bool verbose) {
    std::string text;
    for (const Word& word : transcript.words) text += " " + word.text;
    nlohmann::json answer{{"text", text}};
    if (!verbose) return json_text(answer);

    answer["task"] = "transcribe";
    answer["language"] = "en";
    answer["duration"] = transcript.frames / k_frames_per_second;
    answer["language_probabilities"] = nlohmann::json{{"en", 1.0}};
    nlohmann::json segments = nlohmann::json::array();
    if (!transcript.words.empty()) {
        const int start = transcript.words.front().start_frame;
        const int end = std::max(transcript.words.back().end_frame, start);
        int word_frames = 0;
        double log_posterior = 0.0;
        for (const Word& word : transcript.words) {
            word_frames += std::max(word.end_frame - word.start_frame + 1, 0);
            log_posterior += word.log_posterior;
        }
        const int span = end - start + 1;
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
    if (request.error() == "the request body is too large") {
        return error_answer(413, "Payload Too Large", request.error());
    }
    return error_answer(400, "Bad Request", request.error());
}

std::string ServerExchange::answer(const HttpRequestReader& request) {
    std::string_view path = request.target();
    path = path.substr(0, path.find('?'));
    if (path == "/health") {
        if (request.method() != "GET") return error_answer(405, "Method Not Allowed", "use GET");
        return json_answer(200, "OK", nlohmann::json{{"status", "ok"}});
    }
    if (path == "/inference") {
        if (request.method() != "POST") return error_answer(405, "Method Not Allowed", "use POST");
        return inference(request);
    }
    if (path == "/load") {
        if (request.method() != "POST") return error_answer(405, "Method Not Allowed", "use POST");
        return load(request);
    }
    return error_answer(404, "Not Found", "no such path");
}

std::string ServerExchange::inference(const HttpRequestReader& request) {
    Result<std::vector<FormPart>> parts = read_form(request);
    if (!parts) return error_answer(400, "Bad Request", parts.error().text);
    const FormPart* file = find_part(*parts, "file");
    if (!file) return error_answer(400, "Bad Request", "no 'file' field in the request");

    const std::string_view format = field(*parts, "response_format", "json");
    if (format != "json" && format != "verbose_json" && format != "text") {
        return error_answer(400, "Bad Request", "unsupported response_format: " + std::string(format));
    }
    const std::string language = ascii_lower(trim_ascii(field(*parts, "language", "auto")));
    if (language != "auto" && language != "en" && language != "english") {
        return error_answer(400, "Bad Request", "this model knows English only");
    }
    Result<std::vector<std::int16_t>> samples = parse_wav(file->data);
    if (!samples) return error_answer(400, "Bad Request", "failed to read the audio: " + samples.error().text);

    Result<Transcript> transcript = [&] {
        std::lock_guard lock(m_decoder_mutex);
        return m_decoder->decode(*samples);
    }();
    if (!transcript) return error_answer(500, "Internal Server Error", transcript.error().text);
    if (format == "text") {
        std::string text;
        for (const Word& word : transcript->words) text += (text.empty() ? "" : " ") + word.text;
        return http_response(200, "OK", "text/plain; charset=utf-8", text + "\n");
    }
    return http_response(200, "OK", "application/json", inference_json(*transcript, format == "verbose_json"));
}

std::string ServerExchange::load(const HttpRequestReader& request) {
    Result<std::vector<FormPart>> parts = read_form(request);
    if (!parts) return error_answer(400, "Bad Request", parts.error().text);
    const FormPart* model = find_part(*parts, "model");
    if (!model || model->data.empty()) return error_answer(400, "Bad Request", "no 'model' field in the request");
    // pocketsphinx's logging and its model reading are not known to be safe
    // beside a decoding, so a load takes its turn like one.
    std::lock_guard lock(m_decoder_mutex);
    Result<std::unique_ptr<Decoder>> decoder = Decoder::load(path_from_utf8(model->data));
    // The old model stays when the new one fails, so the server keeps working.
    if (!decoder) return error_answer(400, "Bad Request", decoder.error().text);
    m_decoder = std::move(*decoder);
    return http_response(200, "OK", "text/plain; charset=utf-8", "Load was successful!");
}

}  // namespace orlato::sphinx
