#include "sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>

#include <system_error>

namespace orlato::sphinx {
namespace {

// Silences, breath and noise carry no text: "<s>", "</s>", "<sil>",
// "[NOISE]", "(NULL)".
bool is_filler(std::string_view word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '(';
}

// Alternative pronunciations come back as "the(2)".
std::string base_word(std::string_view word) {
    if (word.ends_with(')')) {
        std::size_t open = word.rfind('(');
        if (open != std::string_view::npos && open > 0) word = word.substr(0, open);
    }
    return std::string(word);
}

}  // namespace

struct Decoder::Handles {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    ~Handles() {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }
};

std::filesystem::path model_folder_of(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path.parent_path();
    return path;
}

Decoder::Decoder(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
Decoder::~Decoder() = default;

std::vector<std::filesystem::path> model_parts(const std::filesystem::path& folder) {
    return {folder / "en-us", folder / "en-us.lm.bin", folder / "cmudict-en-us.dict"};
}

Result<std::unique_ptr<Decoder>> Decoder::load(const std::filesystem::path& model, Logging logging) {
    const std::filesystem::path folder = model_folder_of(model);
    const std::vector<std::filesystem::path> parts = model_parts(folder);
    const std::filesystem::path& hmm = parts[0];
    const std::filesystem::path& lm = parts[1];
    const std::filesystem::path& dict = parts[2];
    std::error_code error;
    if (!std::filesystem::is_directory(hmm, error)) return fail("the model has no acoustic model at " + hmm.string());
    if (!std::filesystem::is_regular_file(lm, error)) return fail("the model has no language model at " + lm.string());
    if (!std::filesystem::is_regular_file(dict, error)) return fail("the model has no dictionary at " + dict.string());

    // The library reports every step of its work on the standard error
    // stream; our own messages say what matters.
    err_set_logfp(logging == Logging::Quiet ? nullptr : stderr);
    auto handles = std::make_unique<Handles>();
    // Mapped, a cut-off "sendump" is read past its end: a crash, or garbage
    // weights when the next pages happen to be mapped. Read into memory it is
    // an error at load time; it costs about 2 MB.
    handles->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                  dict.c_str(), "-mmap", "no", nullptr);
    if (!handles->config) return fail("the pocketsphinx settings were refused");
    handles->decoder = ps_init(handles->config);
    if (!handles->decoder) return fail("the model in " + folder.string() + " would not load");
    return std::unique_ptr<Decoder>(new Decoder(std::move(handles)));
}

Result<Transcript> Decoder::decode(std::span<const std::int16_t> samples) {
    ps_decoder_t* ps = m_handles->decoder;
    if (ps_start_utt(ps) < 0) return fail("the decoder would not start");
    // The whole recording at once: the decoder then normalises the levels
    // over all of it instead of guessing from the first second.
    int processed = ps_process_raw(ps, samples.data(), samples.size(), FALSE, TRUE);
    if (ps_end_utt(ps) < 0 || processed < 0) return fail("the decoder failed on this audio");

    Transcript transcript;
    transcript.frames = ps_get_n_frames(ps);
    int32 score = 0;
    if (!ps_get_hyp(ps, &score)) return transcript;  // nothing heard
    // Computing the probability of the whole hypothesis fills in the
    // posterior of each word in the lattice, which the segments then report.
    ps_get_prob(ps);
    logmath_t* lmath = ps_get_logmath(ps);
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        if (!text || is_filler(text)) continue;
        Word word;
        word.text = base_word(text);
        ps_seg_frames(seg, &word.start_frame, &word.end_frame);
        int32 acoustic = 0;
        int32 language = 0;
        int32 backoff = 0;
        const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
        word.log_posterior = posterior < 0 ? logmath_log_to_ln(lmath, posterior) : 0.0;
        transcript.words.push_back(std::move(word));
    }
    return transcript;
}

}  // namespace orlato::sphinx
