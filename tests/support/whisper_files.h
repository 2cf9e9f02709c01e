#pragma once
// Small files that begin like Whisper ggml models (and like the formats
// that are not), written by the tests themselves.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orlato::testing_support {

struct WhisperShape {
    std::uint32_t n_vocab = 51'865;
    std::uint32_t audio_state = 512;
    std::uint32_t audio_layers = 6;
    std::uint32_t text_layers = 6;
    std::uint32_t n_mels = 80;
    std::uint32_t text_ctx = 448;
    std::uint32_t audio_ctx = 1500;
};

// The magic "lmgg" and the eleven numbers of a whisper.cpp model file, 48 bytes.
inline std::string whisper_header_bytes(const WhisperShape& shape) {
    const std::uint32_t numbers[] = {0x67676D6C,        shape.n_vocab,          shape.audio_ctx,
                                     shape.audio_state, shape.audio_state / 64, shape.audio_layers,
                                     shape.text_ctx,    shape.audio_state,      shape.audio_state / 64,
                                     shape.text_layers, shape.n_mels,           1};
    std::string bytes;
    for (std::uint32_t number : numbers) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    }
    return bytes;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orlato::testing_support
