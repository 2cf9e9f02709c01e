#include "core/engine/engine_call.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace orlato {
namespace {

std::string dump_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const FormField* find_field(const FormFields& fields, std::string_view name) {
    for (const FormField& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

}  // namespace

EngineCall whisper_call(const FormFields& fields, std::string_view wav, std::string_view key) {
    const std::string boundary(k_audio_boundary);
    EngineCall call;
    call.request_line = "POST /inference";
    call.headers = "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    if (!key.empty()) call.headers += "Authorization: Bearer " + std::string(key) + "\r\n";
    std::string& body = call.body;
    body.reserve(wav.size() + 512);
    for (const FormField& field : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + field.name + "\"\r\n";
        body += "\r\n";
        body += field.value + "\r\n";
    }
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n";
    body += "\r\n";
    body += wav;
    body += "\r\n";
    body += "--" + boundary + "--\r\n";
    return call;
}

EngineCall llama_call(const FormFields& fields, std::string_view wav, std::string_view key,
                      std::string_view answer_start) {
    using Json = nlohmann::ordered_json;
    Json messages = Json::array();
    if (const FormField* context = find_field(fields, "context")) {
        messages.push_back(Json{{"role", "system"}, {"content", context->value}});
    }
    Json audio = Json::object();
    audio["data"] = base64_encode(wav);
    audio["format"] = "wav";
    Json part = Json::object();
    part["type"] = "input_audio";
    part["input_audio"] = std::move(audio);
    Json user = Json::object();
    user["role"] = "user";
    user["content"] = Json::array({std::move(part)});
    messages.push_back(std::move(user));
    if (!answer_start.empty()) {
        Json assistant = Json::object();
        assistant["role"] = "assistant";
        assistant["content"] = std::string(answer_start);
        messages.push_back(std::move(assistant));
    }
    Json request = Json::object();
    request["messages"] = std::move(messages);
    request["temperature"] = 0;
    request["max_tokens"] = static_cast<std::uint64_t>(wav.size()) * 16 / k_wav_bytes_per_second + 64;

    EngineCall call;
    call.request_line = "POST /v1/chat/completions";
    call.headers = "Content-Type: application/json\r\nAuthorization: Bearer " + std::string(key) + "\r\n";
    call.body = dump_json(request);
    return call;
}

}  // namespace orlato
