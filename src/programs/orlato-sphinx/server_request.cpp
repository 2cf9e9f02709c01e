#include "server_request.h"

#include <optional>
#include <string_view>

#include "base/text.h"
#include "core/audio/wav.h"

namespace orlato::sphinx {
namespace {

Refusal bad_request(std::string message) { return Refusal{400, "Bad Request", std::move(message)}; }

Refusal wrong_method(std::string message) { return Refusal{405, "Method Not Allowed", std::move(message)}; }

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

ServerRequest read_inference(const HttpRequestReader& request) {
    Result<std::vector<FormPart>> parts = read_form(request);
    if (!parts) return bad_request(parts.error().text);
    const FormPart* file = find_part(*parts, "file");
    if (!file) return bad_request("no 'file' field in the request");

    const std::string_view format = field(*parts, "response_format", "json");
    if (format != "json" && format != "verbose_json" && format != "text") {
        return bad_request("unsupported response_format: " + std::string(format));
    }
    const std::string language = ascii_lower(trim_ascii(field(*parts, "language", "auto")));
    if (language != "auto" && language != "en" && language != "english") {
        return bad_request("this model knows English only");
    }
    Result<std::vector<std::int16_t>> samples = parse_wav(file->data);
    if (!samples) return bad_request("failed to read the audio: " + samples.error().text);
    return InferenceRequest{std::move(*samples), std::string(format)};
}

ServerRequest read_load(const HttpRequestReader& request) {
    Result<std::vector<FormPart>> parts = read_form(request);
    if (!parts) return bad_request(parts.error().text);
    const FormPart* model = find_part(*parts, "model");
    if (!model || model->data.empty()) return bad_request("no 'model' field in the request");
    return LoadRequest{model->data};
}

}  // namespace

bool carries_key(std::optional<std::string_view> authorization, std::string_view key) {
    if (!authorization) return false;
    std::string_view text = trim_ascii(*authorization);
    constexpr std::string_view k_scheme = "Bearer ";
    if (text.size() < k_scheme.size() || !equals_ascii_ci(text.substr(0, k_scheme.size()), k_scheme)) return false;
    const std::string_view given = trim_ascii(text.substr(k_scheme.size()));
    if (given.size() != key.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    return difference == 0;
}

ServerRequest read_server_request(const HttpRequestReader& request) {
    std::string_view path = request.target();
    path = path.substr(0, path.find('?'));
    if (path == "/health") {
        if (request.method() != "GET") return wrong_method("use GET");
        return HealthRequest{};
    }
    if (path == "/inference") {
        if (request.method() != "POST") return wrong_method("use POST");
        return read_inference(request);
    }
    if (path == "/load") {
        if (request.method() != "POST") return wrong_method("use POST");
        return read_load(request);
    }
    return Refusal{404, "Not Found", "no such path"};
}

Refusal refusal_of_bad_request(const HttpRequestReader& request) {
    if (request.error() == "the request body is too large") {
        return Refusal{413, "Payload Too Large", request.error()};
    }
    return bad_request(request.error());
}

}  // namespace orlato::sphinx
