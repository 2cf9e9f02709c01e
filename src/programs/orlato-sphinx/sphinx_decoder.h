#pragma once
// The pocketsphinx decoder over one English model folder. One thread at a
// time: the server decodes one request after the other.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace orlato::sphinx {

// One recognized word with its place in the audio (frames of 10 ms) and the
// natural logarithm of its posterior probability in the decoder's lattice.
struct Word {
    std::string text;
    int start_frame = 0;
    int end_frame = 0;
    double log_posterior = 0.0;
};

struct Transcript {
    std::vector<Word> words;  // spoken words only; silences and noises left out
    int frames = 0;           // frames of audio decoded
};

// The model folder: a folder that holds the acoustic model "en-us", the
// language model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict", as
// Debian's pocketsphinx-en-us installs them. A file path names the folder it
// is in, so that a marker file inside the folder works as well.
std::filesystem::path model_folder_of(const std::filesystem::path& path);

// The three parts the decoder reads from a model folder: the acoustic model
// folder, the language model and the dictionary.
std::vector<std::filesystem::path> model_parts(const std::filesystem::path& folder);

class Decoder {
public:
    // Loads the model. Errors name the missing part or say the model would
    // not load. The library ends the whole process on some damaged files
    // (model_check.h), so a model not known to be sound is tried in a child
    // process first. `logging` sends the library's own messages to the
    // standard error stream, where that child's parent reads them.
    enum class Logging { Quiet, ToStandardError };
    static Result<std::unique_ptr<Decoder>> load(const std::filesystem::path& model, Logging logging = Logging::Quiet);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Result<Transcript> decode(std::span<const std::int16_t> samples);

private:
    struct Handles;
    explicit Decoder(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> m_handles;
};

}  // namespace orlato::sphinx
