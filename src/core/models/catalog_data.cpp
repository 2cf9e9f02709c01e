// The built-in entries of the catalog. Digests are the SHA-256 of the files as
// published on the model hub (its "Git LFS Details") or beside the engines'
// release archives. Where no published digest could be found the field is
// left empty, marked "no published digest" below, and the downloader checks
// the size alone.

#include <array>

#include "base/text.h"
#include "core/models/catalog.h"
#include "core/product_site.h"

namespace orlato {
namespace {

constexpr std::string_view k_hub = "https://huggingface.co/";
constexpr std::string_view k_github = "https://github.com";
// The maker's download site for the engine build it publishes itself.
constexpr std::string_view k_maker_site = k_product_site;

constexpr std::string_view k_whisper_repository = "ggerganov/whisper.cpp";
constexpr std::string_view k_whisper_revision = "5359861c739e955e79d9a303bcbc70fb988958b1";

constexpr std::string_view k_qwen3_asr_languages =
    "zh en yue ar de fr es pt id it ko ru th vi ja tr hi ms nl sv da fi pl cs fa el hu mk ro";
constexpr std::string_view k_parakeet_languages =
    "bg hr cs da nl en et fi fr de el hu it lv lt mt pl pt ro sk sl es sv ru uk";

// Where the pocketsphinx package puts its English model: a folder holding the
// acoustic model "en-us", the language model "en-us.lm.bin" and the
// pronunciation dictionary "cmudict-en-us.dict".
constexpr std::string_view k_sphinx_model_folder = "/usr/share/pocketsphinx/model/en-us";

ModelFile hub_file(std::string_view repository, std::string_view revision, std::string_view file,
                   std::string_view sha256, std::uint64_t bytes) {
    std::string url(k_hub);
    url.append(repository).append("/resolve/").append(revision).append("/").append(file);
    return ModelFile{std::string(file), std::move(url), std::string(sha256), bytes};
}

CatalogModel online(std::string id, std::string name, std::string description, std::string label,
                    Provider provider) {
    CatalogModel entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.description = std::move(description);
    entry.languages_label = std::move(label);
    entry.engine = EngineKind::None;
    entry.provider = provider;
    return entry;
}

CatalogModel local(std::string id, std::string name, std::string description, std::string label,
                   EngineKind engine, ModelFile model) {
    CatalogModel entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.description = std::move(description);
    entry.languages_label = std::move(label);
    entry.engine = engine;
    entry.model = std::move(model);
    entry.provider = Provider::Local;
    return entry;
}

std::vector<CatalogModel> make_speech_models(bool with_sphinx) {
    std::vector<CatalogModel> models;
    models.push_back(online("orlato-pro", "Orlato Pro", "Online. Types as you speak, in 60+ languages.", "",
                            Provider::OrlatoPro));
    models.push_back(online("chirp_3", "Google Cloud Speech (Chirp 3)", "Online. Types as you speak.",
                            "Needs a Google Cloud project", Provider::GoogleCloud));
    models.push_back(online("gemini-3.5-transcribe-live", "Google Gemini 3.5 Transcribe", "Online. Types as you speak.",
                            "Needs a Gemini API key", Provider::Gemini));

    CatalogModel qwen_large = local(
        "qwen3-asr-1.7b", "Qwen3-ASR 1.7B",
        "On this PC. 30 languages, not Slovenian. Accurate, and quick without a graphics card.", "30 languages",
        EngineKind::LlamaSpeech,
        hub_file("ggml-org/Qwen3-ASR-1.7B-GGUF", "36a678687ba7d07a74ca70ccb0e36902e005fb80", "Qwen3-ASR-1.7B-Q8_0.gguf",
                 "58e22d0532d4eacaf034cfac17a6fed159f37c41390c710186783be439d1fc57", 2'165'034'944));
    qwen_large.projector =
        hub_file("ggml-org/Qwen3-ASR-1.7B-GGUF", "36a678687ba7d07a74ca70ccb0e36902e005fb80",
                 "mmproj-Qwen3-ASR-1.7B-Q8_0.gguf", "46c1d533af3f354ceb37ce855dbceff7da7fa7cf1e6a523df3b13440bd164c0d",
                 355'709'344);
    qwen_large.language_codes = std::string(k_qwen3_asr_languages);
    models.push_back(std::move(qwen_large));

    CatalogModel qwen_small = local(
        "qwen3-asr-0.6b", "Qwen3-ASR 0.6B", "On this PC. 30 languages, not Slovenian. Fast on any processor.",
        "30 languages", EngineKind::LlamaSpeech,
        hub_file("ggml-org/Qwen3-ASR-0.6B-GGUF", "928ab958557df9aa2ef1c93e0e83c7ad0933fae2", "Qwen3-ASR-0.6B-Q8_0.gguf",
                 "bca259818b50ca7c4c05e9bdb35a5dc04fa039653a6d6f3f0f331f96f6aa1971", 804'749'248));
    qwen_small.projector =
        hub_file("ggml-org/Qwen3-ASR-0.6B-GGUF", "928ab958557df9aa2ef1c93e0e83c7ad0933fae2",
                 "mmproj-Qwen3-ASR-0.6B-Q8_0.gguf", "41a342b5e4c514e968cb756de6cd1b7be39eff43c44c57a2ef5fc6522e36603d",
                 214'392'480);
    qwen_small.language_codes = std::string(k_qwen3_asr_languages);
    models.push_back(std::move(qwen_small));

    CatalogModel parakeet = local(
        "parakeet-tdt-0.6b-v3", "NVIDIA Parakeet TDT v3",
        "On this PC. 25 European languages. Text arrives when you stop.", "25 European languages", EngineKind::Parakeet,
        hub_file("ggml-org/parakeet-GGUF", "35156454d1a39de06863303dd209fd2bed6ee079",
                 "ggml-parakeet-tdt-0.6b-v3-q8_0.bin", "4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e",
                 668'757'119));
    parakeet.language_codes = std::string(k_parakeet_languages);
    models.push_back(std::move(parakeet));

    models.push_back(local("whisper-large-v3-turbo", "Whisper large-v3 turbo",
                           "On this PC. 99 languages, best accuracy. Text arrives at each pause.", "99 languages",
                           EngineKind::Whisper,
                           hub_file(k_whisper_repository, k_whisper_revision, "ggml-large-v3-turbo.bin",
                                    "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69", 1'624'555'275)));
    models.push_back(local("whisper-large-v3-turbo-q5", "Whisper large-v3 turbo (compact)",
                           "On this PC. A third of the size, close to full accuracy.", "99 languages", EngineKind::Whisper,
                           hub_file(k_whisper_repository, k_whisper_revision, "ggml-large-v3-turbo-q5_0.bin",
                                    "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2", 574'041'195)));
    models.push_back(local("whisper-base", "Whisper base", "On this PC. Small and fast on any processor, lower accuracy.",
                           "99 languages", EngineKind::Whisper,
                           hub_file(k_whisper_repository, k_whisper_revision, "ggml-base.bin",
                                    "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe", 147'951'465)));

    if (with_sphinx) {
        // The model comes with the system's pocketsphinx package, so there is
        // nothing to download: its "file" is the package's model folder.
        CatalogModel sphinx = local("sphinx-en", "Pocketsphinx English",
                                    "On this PC. English only, basic accuracy. Uses the system's pocketsphinx; "
                                    "nothing to download.",
                                    "English only", EngineKind::Sphinx,
                                    ModelFile{std::string(k_sphinx_model_folder), "", "", 0});
        sphinx.language_codes = "en";
        models.push_back(std::move(sphinx));
    }
    return models;
}

struct TextEntry {
    CatalogModel model;
    TextSpeeds speeds;
};

std::vector<TextEntry> make_text_models() {
    auto text = [](std::string id, std::string name, std::string description, std::string label, ModelFile file,
                   TextSpeeds speeds) {
        return TextEntry{local(std::move(id), std::move(name), std::move(description), std::move(label),
                               EngineKind::LlamaText, std::move(file)),
                         speeds};
    };
    std::vector<TextEntry> models;
    models.push_back(text("gemma-4-e2b", "Gemma 4 E2B", "The one to start with.", "140+ languages",
                          hub_file("unsloth/gemma-4-E2B-it-GGUF", "0314792d7f1f7e229411f620751375812bb9faf2",
                                   "gemma-4-E2B-it-Q4_K_M.gguf",
                                   "740185b21d22ceb83a11c3aa62ad5842ef32c70f6096d756bbee85a1e4ec34b8", 3'106'738'272),
                          {19, 12}));
    models.push_back(text("gemma-4-e4b", "Gemma 4 E4B", "Tidies best. Slower.", "140+ languages",
                          hub_file("unsloth/gemma-4-E4B-it-GGUF", "bfc15c382204943c3a8fff0c750b94ae2364d7a3",
                                   "gemma-4-E4B-it-Q4_K_M.gguf",
                                   "85a896a047553e842f25297ee5b031d64ff30147d9c4af17b1e4b394cd1fab87", 4'977'171'584),
                          {12, 7}));
    models.push_back(text("qwen3.5-2b", "Qwen3.5 2B", "The smallest and quickest.", "201 languages",
                          hub_file("unsloth/Qwen3.5-2B-GGUF", "f6d5376be1edb4d416d56da11e5397a961aca8ae",
                                   "Qwen3.5-2B-Q4_K_M.gguf",
                                   "aaf42c8b7c3cab2bf3d69c355048d4a0ee9973d48f16c731c0520ee914699223", 1'280'835'840),
                          {22, 14}));
    models.push_back(text("qwen3.5-4b", "Qwen3.5 4B", "Between the two Gemma models.", "201 languages",
                          hub_file("unsloth/Qwen3.5-4B-GGUF", "e87f176479d0855a907a41277aca2f8ee7a09523",
                                   "Qwen3.5-4B-Q4_K_M.gguf",
                                   "00fe7986ff5f6b463e62455821146049db6f9313603938a70800d1fb69ef11a4", 2'740'937'888),
                          {13, 8}));
    return models;
}

const std::vector<TextEntry>& text_entries() {
    static const std::vector<TextEntry> entries = make_text_models();
    return entries;
}

}  // namespace

const EngineBuild& engine_build_data(BuildId id) {
    static const std::array<EngineBuild, 4> builds = {
        EngineBuild{"whisper-bin-x64.zip",
                    std::string(k_github) + "/ggml-org/whisper.cpp/releases/download/v1.9.2/whisper-bin-x64.zip",
                    "49dcc16de826f20bd53d44f947a1ae49dfa81f86cad67a64d80820cb192d674a", 8'194'445},
        EngineBuild{
            "whisper-cublas-12.4.0-bin-x64.zip",
            std::string(k_github) + "/ggml-org/whisper.cpp/releases/download/v1.9.2/whisper-cublas-12.4.0-bin-x64.zip",
            "443110ddaad70d4290ab2e77179e31cf712035bbc4fad56bb4519a90c917b39c", 670'611'449},
        // No published digest: the maker builds this archive itself.
        EngineBuild{"whisper-vulkan-1.9.2-bin-x64.zip",
                    std::string(k_maker_site) + "/engines/whisper-vulkan-1.9.2-bin-x64.zip", "", 18'208'039},
        // No published digest found for an archive of this size.
        EngineBuild{"llama-b11443-bin-win-vulkan-x64.zip",
                    std::string(k_github) +
                        "/ggml-org/llama.cpp/releases/download/b11443/llama-b11443-bin-win-vulkan-x64.zip",
                    "", 33'337'755},
    };
    return builds[static_cast<std::size_t>(id)];
}

std::span<const CatalogModel> builtin_speech_models(HostSystem system) {
    static const std::vector<CatalogModel> windows = make_speech_models(false);
    static const std::vector<CatalogModel> with_sphinx = make_speech_models(true);
    return system == HostSystem::Linux ? std::span<const CatalogModel>(with_sphinx) : std::span<const CatalogModel>(windows);
}

std::span<const CatalogModel> builtin_text_models() {
    static const std::vector<CatalogModel> models = [] {
        std::vector<CatalogModel> list;
        for (const TextEntry& entry : text_entries()) list.push_back(entry.model);
        return list;
    }();
    return models;
}

std::optional<TextSpeeds> text_speeds(std::string_view id) {
    for (const TextEntry& entry : text_entries()) {
        if (equals_ascii_ci(entry.model.id, id)) return entry.speeds;
    }
    return std::nullopt;
}

}  // namespace orlato
