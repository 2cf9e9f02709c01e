#include "core/models/catalog.h"

#include <system_error>

#include "base/path_text.h"
#include "base/text.h"
#include "core/models/hub/custom_models.h"
#include "core/program_folders.h"
#include "platform/environment.h"
#include "platform/machine_info.h"
#include "platform/process_info.h"

namespace orlato {
namespace {

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A file that may be run. Windows has no execute permission bit, and on Linux
// a program on PATH without one would only fail later when started.
bool is_program(const std::filesystem::path& path, HostSystem system) {
    if (!is_file(path)) return false;
    if (system == HostSystem::Windows) return true;
    using std::filesystem::perms;
    std::error_code error;
    const perms mode = std::filesystem::status(path, error).permissions();
    if (error) return false;
    return (mode & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

bool has_size(const std::filesystem::path& path, std::uint64_t bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size == bytes;
}

std::optional<std::filesystem::path> program_in(const CatalogPlaces& places, BuildId build, EngineKind kind) {
    std::optional<std::filesystem::path> folder = engine_folder(places, engine_build_data(build));
    if (!folder) return std::nullopt;
    const std::filesystem::path name = path_from_utf8(engine_program_name(kind, places.system));
    for (const std::filesystem::path& candidate : {*folder / name, *folder / "Release" / name}) {
        if (is_program(candidate, places.system)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> on_search_path(const CatalogPlaces& places, EngineKind kind) {
    const std::filesystem::path name = path_from_utf8(engine_program_name(kind, places.system));
    for (const std::filesystem::path& folder : places.search_path) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = folder / name;
        if (is_program(candidate, places.system)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> sphinx_program(const CatalogPlaces& places) {
    if (places.system != HostSystem::Linux) return std::nullopt;
    if (places.program_folder) {
        std::filesystem::path beside = *places.program_folder / engine_program_name(EngineKind::Sphinx, places.system);
        if (is_program(beside, places.system)) return beside;
    }
    return on_search_path(places, EngineKind::Sphinx);
}

bool sphinx_model_present(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder / "en-us", error) && is_file(folder / "en-us.lm.bin") &&
           is_file(folder / "cmudict-en-us.dict");
}

}  // namespace

HostSystem current_system() {
    return running_on_windows() ? HostSystem::Windows : HostSystem::Linux;
}

CatalogPlaces current_places() {
    CatalogPlaces places;
    places.system = current_system();
    places.local_folder = local_folder();
    if (std::optional<std::filesystem::path> program = executable_path()) places.program_folder = program->parent_path();
    if (places.system == HostSystem::Linux) {
        if (std::optional<std::string> path = process_environment().get("PATH")) {
            for (std::string_view folder : split(*path, ':')) {
                // An empty entry means the current folder to a shell; an
                // engine is never looked for there.
                if (!folder.empty() && folder.front() == '/') places.search_path.push_back(path_from_utf8(folder));
            }
        }
    }
    return places;
}

std::vector<CatalogModel> speech_models(HostSystem system) {
    std::span<const CatalogModel> builtin = builtin_speech_models(system);
    std::vector<CatalogModel> models(builtin.begin(), builtin.end());
    for (const CustomModel& added : custom_models()) models.push_back(custom_catalog_entry(added));
    return models;
}

std::vector<CatalogModel> speech_models() {
    return speech_models(current_system());
}

std::optional<CatalogModel> find_speech_model(Provider provider, std::string_view id, HostSystem system) {
    for (const CatalogModel& entry : speech_models(system)) {
        if (entry.provider == provider && equals_ascii_ci(entry.id, id)) return entry;
    }
    return std::nullopt;
}

std::optional<CatalogModel> find_speech_model(Provider provider, std::string_view id) {
    return find_speech_model(provider, id, current_system());
}

std::optional<CatalogModel> find_model(std::string_view id, HostSystem system) {
    for (const CatalogModel& entry : speech_models(system)) {
        if (equals_ascii_ci(entry.id, id)) return entry;
    }
    return std::nullopt;
}

std::optional<CatalogModel> find_model(std::string_view id) {
    return find_model(id, current_system());
}

std::optional<CatalogModel> find_text_model(std::string_view id) {
    for (const CatalogModel& entry : builtin_text_models()) {
        if (equals_ascii_ci(entry.id, id)) return entry;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> models_folder(const CatalogPlaces& places) {
    if (!places.local_folder) return std::nullopt;
    return *places.local_folder / "models";
}

std::optional<std::filesystem::path> models_folder() {
    return models_folder(current_places());
}

std::optional<std::filesystem::path> model_path(const CatalogPlaces& places, std::string_view file) {
    // Names come from our tables and from models.ini, which anyone can edit;
    // a name that climbs out of the models folder or names a place of its own
    // must not make us read, replace or delete a file elsewhere.
    std::filesystem::path name = path_from_utf8(file);
    if (file.empty() || name.has_root_name() || name.has_root_directory()) return std::nullopt;
    for (const std::filesystem::path& part : name) {
        if (part == "..") return std::nullopt;
    }
    std::optional<std::filesystem::path> folder = models_folder(places);
    if (!folder) return std::nullopt;
    return *folder / name;
}

std::optional<std::filesystem::path> model_path(std::string_view file) {
    return model_path(current_places(), file);
}

std::optional<std::filesystem::path> model_location(const CatalogPlaces& places, const CatalogModel& entry) {
    if (entry.engine == EngineKind::None) return std::nullopt;
    if (entry.engine == EngineKind::Sphinx) {
        std::filesystem::path folder = path_from_utf8(entry.model.file);
        if (!folder.is_absolute()) return std::nullopt;
        return folder;
    }
    return model_path(places, entry.model.file);
}

std::optional<std::filesystem::path> model_location(const CatalogModel& entry) {
    return model_location(current_places(), entry);
}

std::optional<std::filesystem::path> engine_folder(const CatalogPlaces& places, const EngineBuild& build) {
    if (!places.local_folder) return std::nullopt;
    std::string_view name = build.zip;
    if (name.ends_with(".zip")) name.remove_suffix(4);
    return *places.local_folder / "engines" / path_from_utf8(name);
}

std::string engine_program_name(EngineKind kind, HostSystem system) {
    std::string name;
    switch (kind) {
        case EngineKind::Whisper: name = "whisper-server"; break;
        case EngineKind::Parakeet: name = "parakeet-cli"; break;
        case EngineKind::LlamaSpeech:
        case EngineKind::LlamaText: name = "llama-server"; break;
        case EngineKind::Sphinx: name = "orlato-sphinx"; break;
        case EngineKind::None: return name;
    }
    if (system == HostSystem::Windows) name += ".exe";
    return name;
}

std::optional<BuildId> engine_build(const CatalogPlaces& places, EngineKind kind, bool use_gpu) {
    switch (kind) {
        case EngineKind::LlamaSpeech:
        case EngineKind::LlamaText: return BuildId::LlamaVulkan;
        case EngineKind::Whisper:
        case EngineKind::Parakeet:
            if (!use_gpu) return BuildId::WhisperCpu;
            return program_in(places, BuildId::WhisperCuda, kind) ? BuildId::WhisperCuda : BuildId::WhisperVulkan;
        case EngineKind::None:
        case EngineKind::Sphinx: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> engine_program(const CatalogPlaces& places, EngineKind kind, bool use_gpu) {
    if (kind == EngineKind::Sphinx) return sphinx_program(places);
    std::optional<BuildId> build = engine_build(places, kind, use_gpu);
    if (!build) return std::nullopt;
    if (std::optional<std::filesystem::path> program = program_in(places, *build, kind)) return program;
    if (kind == EngineKind::Whisper || kind == EngineKind::Parakeet) {
        for (BuildId fallback : {BuildId::WhisperCpu, BuildId::WhisperVulkan, BuildId::WhisperCuda}) {
            if (std::optional<std::filesystem::path> program = program_in(places, fallback, kind)) return program;
        }
    }
    // On Linux no engine archive exists: whisper-server and llama-server come
    // from the system or a build of the user's own, found on PATH.
    if (places.system == HostSystem::Linux && kind != EngineKind::Parakeet) return on_search_path(places, kind);
    return std::nullopt;
}

std::optional<std::filesystem::path> engine_program(EngineKind kind, bool use_gpu) {
    return engine_program(current_places(), kind, use_gpu);
}

std::uint64_t download_bytes(const CatalogModel& entry) {
    if (entry.engine == EngineKind::None) return 0;
    return entry.model.bytes + (entry.projector ? entry.projector->bytes : 0);
}

bool is_installed(const CatalogPlaces& places, const CatalogModel& entry, bool use_gpu) {
    if (entry.engine == EngineKind::None) return true;
    if (entry.engine == EngineKind::Sphinx) {
        std::optional<std::filesystem::path> folder = model_location(places, entry);
        return folder && sphinx_model_present(*folder) && engine_program(places, entry.engine, use_gpu);
    }
    for (const ModelFile* file : {&entry.model, entry.projector ? &*entry.projector : nullptr}) {
        if (!file) continue;
        std::optional<std::filesystem::path> path = model_path(places, file->file);
        if (!path || !has_size(*path, file->bytes)) return false;
    }
    return engine_program(places, entry.engine, use_gpu).has_value();
}

bool is_installed(const CatalogModel& entry, bool use_gpu) {
    return is_installed(current_places(), entry, use_gpu);
}

bool knows_language(const CatalogModel& entry, std::string_view tag) {
    if (!entry.language_codes) return true;
    std::string_view primary = tag.substr(0, tag.find_first_of("-_"));
    for (std::string_view code : split(*entry.language_codes, ' ')) {
        if (!code.empty() && equals_ascii_ci(code, primary)) return true;
    }
    return false;
}

}  // namespace orlato
