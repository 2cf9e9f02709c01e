#pragma once
// What the text engine is asked to run: the llama-server program, the text
// model's GGUF file and, when the graphics card is to be used, the
// description of the preferred adapter. Plain data; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orlato {

// The tokens the server holds for one request ("--ctx-size"): the prompt
// and the answer together.
inline constexpr std::uint32_t k_text_context_tokens = 16384;

struct TextEngineConfig {
    std::filesystem::path program;
    std::filesystem::path model;
    // Absent: the processor runs the model.
    std::optional<std::string> adapter;

    // Paths compare as paths, the adapter as text.
    bool operator==(const TextEngineConfig&) const = default;
};

}  // namespace orlato
