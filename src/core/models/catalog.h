#pragma once
// The catalog: the program's built-in knowledge of models. The speech models a
// dictation can use (online services and models that run on this PC), the
// text models for cleanup and editing, the engine builds that run the local
// ones, where their files live, whether a model is installed, and how well it
// would run on this PC. Data plus a few lookups; downloading and unpacking
// live elsewhere.
//
// The lookups that touch the file system take a CatalogPlaces, so that tests
// can point them at a folder of their own; the overloads without one use the
// places of this process. Everything here may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/machine_profile.h"
#include "core/settings/settings.h"

namespace orlato {

// One file to download. An empty sha256 means no published digest is known
// for the file; the downloader must then rely on the size alone.
struct ModelFile {
    std::string file;    // name in the models folder
    std::string url;     // download address
    std::string sha256;  // 64 lower-case hexadecimal characters, or empty
    std::uint64_t bytes = 0;
    bool operator==(const ModelFile&) const = default;
};

// The program that runs a model. Sphinx is this project's own small server
// over the system's pocketsphinx library; it exists on Linux only.
enum class EngineKind {
    Whisper = 0,      // whisper-server
    Parakeet = 1,     // parakeet-cli
    LlamaSpeech = 2,  // llama-server with "--mmproj"
    LlamaText = 3,    // llama-server
    None = 4,         // online; nothing to install
    Sphinx = 5,       // orlato-sphinx
};

struct CatalogModel {
    std::string id;  // unique, compared without regard to ASCII case
    std::string name;
    std::string description;
    std::string languages_label;  // may be empty
    // Space-separated language codes the model knows; absent means any.
    std::optional<std::string> language_codes;
    ModelFile model;  // empty for online entries
    EngineKind engine = EngineKind::None;
    std::optional<ModelFile> projector;  // only for EngineKind::LlamaSpeech
    Provider provider = Provider::Local;
    bool operator==(const CatalogModel&) const = default;
};

struct EngineBuild {
    std::string zip;  // archive name
    std::string url;
    std::string sha256;  // empty when no published digest is known
    std::uint64_t bytes = 0;
    bool operator==(const EngineBuild&) const = default;
};

// The built-in engine builds.
enum class BuildId { WhisperCpu, WhisperCuda, WhisperVulkan, LlamaVulkan };
const EngineBuild& engine_build_data(BuildId id);

enum class Fitness { RunsWell = 0, MaySlow = 1, TooHeavy = 2, Unknown = 3 };
// "Runs well on this PC", "May be slow on this PC", "Too heavy for this PC",
// or empty for Unknown.
std::string_view fitness_label(Fitness fitness);

// The speed figures of a text model used for its fitness, in tokens per
// second: reading the prompt per processor core, and writing the answer on
// four cores.
struct TextSpeeds {
    std::uint32_t reading = 0;
    std::uint32_t writing = 0;
};

enum class HostSystem { Windows, Linux };

// Where the catalog looks for files.
struct CatalogPlaces {
    HostSystem system = HostSystem::Windows;
    // The local folder of this copy (downloaded models and engines).
    std::optional<std::filesystem::path> local_folder;
    // The folder of the running program, where orlato-sphinx is built beside it.
    std::optional<std::filesystem::path> program_folder;
    // The folders of PATH, searched on Linux for engines installed by the
    // system's package manager or built by hand.
    std::vector<std::filesystem::path> search_path;
};

// The places of this process, read afresh on each call.
CatalogPlaces current_places();
HostSystem current_system();

// The built-in speech models in table order: the online services, the local
// models, and on Linux the pocketsphinx model.
std::span<const CatalogModel> builtin_speech_models(HostSystem system);
std::span<const CatalogModel> builtin_text_models();

// The speech models of this system: the built-in ones followed by the models
// the user added (core/models/hub/custom_models.h), in the order of models.ini.
std::vector<CatalogModel> speech_models(HostSystem system);
std::vector<CatalogModel> speech_models();

// The first speech model with that provider whose id equals the given one,
// ignoring ASCII case.
std::optional<CatalogModel> find_speech_model(Provider provider, std::string_view id, HostSystem system);
std::optional<CatalogModel> find_speech_model(Provider provider, std::string_view id);
// The same without the provider condition.
std::optional<CatalogModel> find_model(std::string_view id, HostSystem system);
std::optional<CatalogModel> find_model(std::string_view id);
// Among the built-in text models, ignoring ASCII case.
std::optional<CatalogModel> find_text_model(std::string_view id);
// The speed figures of a built-in text model, by id (ASCII case ignored).
std::optional<TextSpeeds> text_speeds(std::string_view id);

// The local folder joined with "models", or nothing without a local folder.
std::optional<std::filesystem::path> models_folder(const CatalogPlaces& places);
std::optional<std::filesystem::path> models_folder();
// The models folder joined with the file name, which may hold a subfolder
// ("custom/name.bin"). Nothing for a name that is empty, absolute or holds a
// ".." part: such a name would reach outside the models folder.
std::optional<std::filesystem::path> model_path(const CatalogPlaces& places, std::string_view file);
std::optional<std::filesystem::path> model_path(std::string_view file);
// What the engine is started with ("-m"): the model_path of the model file,
// or for the pocketsphinx entry the system's model folder its file names.
// Nothing for online entries.
std::optional<std::filesystem::path> model_location(const CatalogPlaces& places, const CatalogModel& entry);
std::optional<std::filesystem::path> model_location(const CatalogModel& entry);
// The local folder joined with "engines" and the build's zip name less a final ".zip".
std::optional<std::filesystem::path> engine_folder(const CatalogPlaces& places, const EngineBuild& build);

// The program file name of an engine kind on a system: "whisper-server.exe"
// on Windows, "whisper-server" on Linux. Empty for EngineKind::None.
std::string engine_program_name(EngineKind kind, HostSystem system);

// The build that runs an engine kind: the llama Vulkan build for the llama
// kinds (it also runs on the processor), the whisper CPU build for whisper and
// parakeet without the graphics card, and with it the CUDA build when its
// program is present, else the Vulkan build. Nothing for the other kinds.
std::optional<BuildId> engine_build(const CatalogPlaces& places, EngineKind kind, bool use_gpu);

// The engine's program file: in the chosen build's folder (or its "Release"
// subfolder); for whisper and parakeet, failing that, in any whisper build in
// the order CPU, Vulkan, CUDA. On Linux whisper-server and llama-server are
// also found on PATH, and orlato-sphinx beside the running program or on PATH.
std::optional<std::filesystem::path> engine_program(const CatalogPlaces& places, EngineKind kind, bool use_gpu);
std::optional<std::filesystem::path> engine_program(EngineKind kind, bool use_gpu);

// model.bytes plus the projector's bytes; 0 for online entries.
std::uint64_t download_bytes(const CatalogModel& entry);

// Online entries are always installed. Local ones need the model file and the
// projector (if any) at their model path with exactly their catalog size, and
// the engine's program. The pocketsphinx model needs its three parts in its
// folder (sizes vary between distributions) and orlato-sphinx.
bool is_installed(const CatalogPlaces& places, const CatalogModel& entry, bool use_gpu);
bool is_installed(const CatalogModel& entry, bool use_gpu);

// True when the model knows the language of the tag: its primary subtag (the
// text before the first "-" or "_") is one of the model's codes, ASCII case
// ignored, or the model has no list.
bool knows_language(const CatalogModel& entry, std::string_view tag);

// How well a model would run on this PC; Unknown without a profile.
Fitness speech_fitness(const CatalogModel& entry, const std::optional<MachineProfile>& profile, bool graphics_card);
Fitness text_fitness(const CatalogModel& entry, const std::optional<MachineProfile>& profile, bool graphics_card);

}  // namespace orlato
