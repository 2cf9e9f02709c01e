#pragma once
// Whether a file is a Whisper speech model in the ggml format that
// whisper-server runs, judged from its first 48 bytes, and the short
// description of the model made from what its header says. The bytes come
// from a file the user picked or from a server, so this is a pure function
// with a fuzz target (fuzz/whisper_header_fuzz.cpp). Any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orlato {

// How many bytes check_header looks at.
inline constexpr std::size_t k_whisper_header_bytes = 48;

struct WhisperHeader {
    std::uint32_t n_vocab = 0;
    std::uint32_t audio_width = 0;  // the audio encoder's state width
    std::uint32_t text_layers = 0;
    bool operator==(const WhisperHeader&) const = default;
};

// Why a file is not a model we can run, in the order of their messages.
enum class HeaderRejection {
    Gguf = 0,         // a llama.cpp model file
    PyTorch = 1,      // a zip archive or a pickle
    Safetensors = 2,  // a JSON header behind its length
    NotWhisper = 3,   // ggml, but an old format or another kind of model
    NotModel = 4,     // anything else, or too short to tell
};

// The user's words for a rejection: "This is a GGUF file. Orlato runs ...".
std::string_view rejection_message(HeaderRejection rejection);

// The header of a Whisper ggml file from its first bytes (more than 48 are
// ignored), or why it is not one.
std::expected<WhisperHeader, HeaderRejection> check_header(std::string_view bytes);

// "Whisper base, 99 languages", "Whisper large turbo, 99 languages",
// "Whisper, English only" for a width of no known size.
std::string about_text(const WhisperHeader& header);

// True for the vocabulary of the English-only models.
bool is_english_only(const WhisperHeader& header);

}  // namespace orlato
