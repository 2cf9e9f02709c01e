#include "core/models/hub/whisper_header.h"

#include <array>

namespace orlato {
namespace {

constexpr std::uint32_t k_ggml_magic = 0x67676D6C;  // "lmgg" on disk
// The magic numbers of the ggml formats before the current one.
constexpr std::uint32_t k_ggmf_magic = 0x67676D66;
constexpr std::uint32_t k_ggjt_magic = 0x67676A74;

constexpr std::uint32_t k_english_vocab = 51'864;

std::uint32_t little_endian_at(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

// The eleven numbers after the magic, in file order.
struct HyperParameters {
    std::uint32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
        n_text_head, n_text_layer, n_mels, ftype;
};

bool is_layer_count(std::uint32_t layers) {
    return layers >= 1 && layers <= 64;
}

}  // namespace

std::string_view rejection_message(HeaderRejection rejection) {
    switch (rejection) {
        case HeaderRejection::Gguf:
            return "This is a GGUF file. Orlato runs Whisper models in ggml (.bin).";
        case HeaderRejection::PyTorch:
            return "This is a PyTorch model. Orlato needs it converted to ggml (.bin).";
        case HeaderRejection::Safetensors:
            return "This is a safetensors model. Orlato needs it in ggml (.bin).";
        case HeaderRejection::NotWhisper:
            return "This ggml file is not a Whisper speech model.";
        case HeaderRejection::NotModel:
            break;
    }
    return "This is not a Whisper model in ggml format (.bin).";
}

std::expected<WhisperHeader, HeaderRejection> check_header(std::string_view bytes) {
    bytes = bytes.substr(0, k_whisper_header_bytes);
    if (bytes.size() < 4) return std::unexpected(HeaderRejection::NotModel);
    const std::string_view start = bytes.substr(0, 4);
    if (start == std::string_view("PK\x03\x04", 4) || (bytes[0] == '\x80' && bytes[1] == '\x02')) {
        return std::unexpected(HeaderRejection::PyTorch);
    }
    if (start == "GGUF") return std::unexpected(HeaderRejection::Gguf);
    // safetensors begins with the length of its JSON header as a 64-bit
    // number, whose high bytes are zero for any real header, and then "{".
    if (bytes.size() > 9 && bytes[5] == '\0' && bytes[6] == '\0' && bytes[7] == '\0' && bytes[8] == '{') {
        return std::unexpected(HeaderRejection::Safetensors);
    }
    const std::uint32_t magic = little_endian_at(bytes, 0);
    if (magic == k_ggmf_magic || magic == k_ggjt_magic) return std::unexpected(HeaderRejection::NotWhisper);
    if (magic != k_ggml_magic) return std::unexpected(HeaderRejection::NotModel);

    constexpr std::size_t k_count = sizeof(HyperParameters) / sizeof(std::uint32_t);
    if (bytes.size() < 4 + 4 * k_count) return std::unexpected(HeaderRejection::NotModel);
    std::array<std::uint32_t, k_count> numbers{};
    for (std::size_t i = 0; i < k_count; ++i) numbers[i] = little_endian_at(bytes, 4 + 4 * i);
    const HyperParameters p{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5],
                            numbers[6], numbers[7], numbers[8], numbers[9], numbers[10]};
    // Every Whisper model has these context lengths and one of two
    // vocabularies (51,866 since large-v3); other ggml models share the magic.
    const bool whisper = p.n_text_ctx == 448 && p.n_audio_ctx == 1500 && p.n_vocab >= 51'864 &&
                         p.n_vocab <= 51'866 && (p.n_mels == 80 || p.n_mels == 128) &&
                         is_layer_count(p.n_audio_layer) && is_layer_count(p.n_text_layer);
    if (!whisper) return std::unexpected(HeaderRejection::NotWhisper);
    return WhisperHeader{p.n_vocab, p.n_audio_state, p.n_text_layer};
}

bool is_english_only(const WhisperHeader& header) {
    return header.n_vocab == k_english_vocab;
}

std::string about_text(const WhisperHeader& header) {
    const std::string_view languages = is_english_only(header) ? "English only" : "99 languages";
    std::string_view size;
    switch (header.audio_width) {
        case 384:
            size = "tiny";
            break;
        case 512:
            size = "base";
            break;
        case 768:
            size = "small";
            break;
        case 1024:
            size = "medium";
            break;
        // large-v3-turbo keeps the large encoder and cuts the decoder to 4 layers.
        case 1280:
            size = header.text_layers < 5 ? "large turbo" : "large";
            break;
        default:
            break;
    }
    std::string about = "Whisper";
    if (!size.empty()) about.append(" ").append(size);
    about.append(", ").append(languages);
    return about;
}

}  // namespace orlato
