/*
 * Installs what a catalog model needs: first its engine, then its projector and model files,
 * skipping whatever is already there. run_install_job drives this, with install_engine downloading
 * and unpacking an engine archive, and a custom model's header is checked last. Progress and stop
 * requests both pass through the InstallTable under the model's id. missing_bytes gives the total
 * to which that progress climbs, so it and run_install_job must agree on which files count.
 */
#include "core/download/install_job.h"

#include <optional>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "core/download/installs.h"
#include "core/models/hub/custom_models.h"
#include "core/models/hub/resolve_link.h"
#include "platform/files.h"

namespace orlato {
namespace {

// The size alone decides, as download() compares a known digest before a file gets its final name.
// A missing file has no size and so never matches.
bool present(const CatalogPlaces& places, const ModelFile& file) {
    std::optional<std::filesystem::path> path = model_path(places, file.file);
    return path && regular_file_size(*path) == file.bytes;
}

// Whether a missing engine is something Orlato downloads. On Linux the
// engines come from the system or the user's own build.
bool has_archives(const CatalogPlaces& places) {
    return places.system == HostSystem::Windows;
}

ModelFile archive_file(const EngineBuild& build) {
    return ModelFile{build.zip, build.url, build.sha256, build.bytes};
}

// Builds the message for an engine that cannot be downloaded here. The folder hint is left out
// when no folder can be named.
std::string program_missing_text(const CatalogPlaces& places, EngineKind kind) {
    const std::string program = engine_program_name(kind, places.system);
    std::string text = program + " was not found; install it so that it is on the PATH";
    std::optional<std::filesystem::path> folder;
    if (kind == EngineKind::Sphinx) {
        folder = places.program_folder;
    } else if (std::optional<BuildId> build = engine_build(places, kind, false)) {
        // The folder of the processor build: a whisper program is looked
        // for there whether or not the graphics card is used, and the names
        // of the graphics card builds mean nothing on Linux.
        folder = engine_folder(places, engine_build_data(*build));
    }
    if (folder) text += ", or put it in " + path_to_utf8(*folder);
    return text;
}

// The full path picks Windows' own tar whatever else the PATH holds. The bare name is returned
// when SystemRoot is unset or empty, and unpack tells the two apart by the missing parent path.
std::filesystem::path tar_program(const Environment& environment) {
    if (std::optional<std::string> root = environment.get("SystemRoot"); root && !root->empty())
        return path_from_utf8(*root) / "System32" / "tar.exe";
    return "tar.exe";
}

Error unpack_failure(const Error& reason) {
    return wrap(reason, "unpacking the engine");
}

// Unpacks into a sibling folder ending in ".unpacking" and swaps it in only after tar has
// succeeded, so a broken archive leaves the present engine folder alone. Leftovers of an
// interrupted run are cleared first, or their files would mix with the new ones.
Status unpack(const InstallServices& services, const std::filesystem::path& archive,
              const std::filesystem::path& folder) {
    std::filesystem::path unpacking = folder;
    unpacking += ".unpacking";
    if (Status removed = remove_folder_tree(unpacking); !removed)
        return std::unexpected(unpack_failure(removed.error()));
    if (Status made = create_folders(unpacking); !made) return std::unexpected(unpack_failure(made.error()));

    ChildSpec spec;
    spec.program = tar_program(*services.environment);
    spec.lookup = spec.program.has_parent_path() ? ProgramLookup::AsGiven : ProgramLookup::SystemSearch;
    // With -C, tar changes into a folder that must already exist, which is why it was created
    // above.
    spec.arguments = {"-xf", path_to_utf8(archive), "-C", path_to_utf8(unpacking)};
    Result<CapturedOutput> ran = services.run_program(spec);
    if (!ran) return std::unexpected(unpack_failure(ran.error()));
    // The program ran but reported failure. Its own error text is preferred; if that is blank, the
    // exit code is given, such as "tar.exe ended with exit code 1".
    if (ran->exit_status != 0) {
        std::string reason(trim_ascii(ran->errors));
        if (reason.empty()) reason = "tar.exe ended with exit code " + std::to_string(ran->exit_status);
        return fail("unpacking the engine failed: " + reason);
    }

    // A rename does not replace a folder that still has files in it, so the old engine has to go
    // first.
    if (Status removed = remove_folder_tree(folder); !removed)
        return std::unexpected(unpack_failure(removed.error()));
    if (Status moved = rename_path(unpacking, folder); !moved)
        return std::unexpected(unpack_failure(moved.error()));
    if (Status removed = remove_file(archive); !removed)
        return std::unexpected(unpack_failure(removed.error()));
    return {};
}

// An added model's file came from wherever the user pointed, and a listing
// or a local file may have changed since it was added: only a Whisper ggml
// model stays in the models folder.
Status check_custom_model_file(const CatalogPlaces& places, const CatalogModel& entry) {
    std::optional<std::filesystem::path> path = model_path(places, entry.model.file);
    if (!path) return fail(entry.model.file + " is not a file name Orlato can use");
    // Only the start of the file is read, which is enough for the header. A file that cannot be
    // read is reported but kept; only a rejected header leads to deletion.
    Result<std::string> start = read_file_start(*path);
    if (!start) return fail(start.error().text);
    std::expected<WhisperHeader, HeaderRejection> header = check_header(*start);
    if (header) return {};
    // The refusal is what the user must read; a file that could not be
    // deleted is refused again at the next install.
    (void)remove_file(*path);
    return fail(std::string(rejection_message(header.error())));
}

}  // namespace

InstallServices system_install_services() {
    InstallServices services;
    services.transport = &system_http_transport();
    services.places = current_places();
    services.run_program = [](const ChildSpec& spec) { return run_and_capture(spec, k_unpack_limit); };
    services.environment = &process_environment();
    return services;
}

// Counts only files that are not present, as run_install_job does. With an engine of 100 bytes and
// a projector of 600 missing but the model in place, the result is 700.
std::uint64_t missing_bytes(const InstallServices& services, const CatalogModel& entry, bool use_gpu) {
    const CatalogPlaces& places = services.places;
    if (entry.engine == EngineKind::None || entry.engine == EngineKind::Sphinx) return 0;
    std::uint64_t missing = 0;
    if (entry.projector && !present(places, *entry.projector)) missing += entry.projector->bytes;
    if (!present(places, entry.model)) missing += entry.model.bytes;
    return missing + engine_missing_bytes(services, entry.engine, use_gpu);
}

// Zero can mean that the engine is there, but also that it is missing and nothing can be
// downloaded for it, so it does not prove that the engine is installed.
std::uint64_t engine_missing_bytes(const InstallServices& services, EngineKind kind, bool use_gpu) {
    const CatalogPlaces& places = services.places;
    if (!has_archives(places) || engine_program(places, kind, use_gpu)) return 0;
    std::optional<BuildId> build = engine_build(places, kind, use_gpu);
    return build ? services.build(*build).bytes : 0;
}

// Does nothing if the program is already found. Otherwise it downloads the archive, unpacks it and
// looks for the program again, since a successful unpacking does not show that the archive held
// the right one.
Status install_engine(const InstallServices& services, EngineKind kind, bool use_gpu,
                      const DownloadProgress& progress) {
    const CatalogPlaces& places = services.places;
    if (kind == EngineKind::None || engine_program(places, kind, use_gpu)) return {};
    std::optional<BuildId> build = engine_build(places, kind, use_gpu);
    if (!has_archives(places) || !build) return fail(program_missing_text(places, kind));
    // The address, digest and size come from services.build, while the folder below comes from
    // engine_build_data, so another source of builds changes what is fetched but not where it
    // goes.
    const EngineBuild data = services.build(*build);
    std::optional<std::filesystem::path> folder = engine_folder(places, engine_build_data(*build));
    if (!folder) return fail("LOCALAPPDATA is not set");

    // The archive lies beside the engine folder, not in it, because unpack deletes that folder
    // before the new one takes its name.
    std::filesystem::path archive = *folder;
    archive += ".zip";
    if (Status fetched = download(*services.transport, archive_file(data), archive, progress); !fetched)
        return fetched;
    if (Status unpacked = unpack(services, archive, *folder); !unpacked) return unpacked;
    if (!engine_program(places, kind, use_gpu))
        return fail("the engine archive does not contain " + engine_program_name(kind, places.system));
    return {};
}

Status run_install_job(const InstallServices& services, InstallTable& table, const CatalogModel& entry,
                       bool use_gpu) {
    const CatalogPlaces& places = services.places;
    if (entry.engine == EngineKind::None) return {};

    // Bytes of the files finished so far, to which the current file's bytes
    // in place are added.
    std::uint64_t counted = 0;
    // Reports a running total over all files and passes a stop request on to download(). After an
    // engine of 100 bytes and a projector of 600, a model with 1000 bytes in place shows as 1700.
    auto progress = [&](std::uint64_t in_place) {
        table.set_done(entry.id, counted + in_place);
        return !table.stop_requested(entry.id);
    };

    // The size must be taken before installing, because engine_missing_bytes gives 0 once the
    // program is found.
    if (std::uint64_t engine_bytes = engine_missing_bytes(services, entry.engine, use_gpu);
        !engine_program(places, entry.engine, use_gpu)) {
        if (Status engine = install_engine(services, entry.engine, use_gpu, progress); !engine) return engine;
        counted += engine_bytes;
    }
    if (entry.engine == EngineKind::Sphinx) {
        // The model comes with the system's package; nothing is downloaded.
        if (is_installed(places, entry, use_gpu)) return {};
        return fail("the pocketsphinx English model was not found in " + entry.model.file +
                    "; install the system's pocketsphinx-en-us package");
    }

    std::vector<const ModelFile*> files;
    if (entry.projector) files.push_back(&*entry.projector);
    files.push_back(&entry.model);
    for (const ModelFile* file : files) {
        if (!present(places, *file)) {
            std::optional<std::filesystem::path> path = model_path(places, file->file);
            // No path has two causes with different remedies: there is no local folder at all, or
            // the file name itself is refused.
            if (!path) {
                if (!places.local_folder) return fail("LOCALAPPDATA is not set");
                return fail(file->file + " is not a file name Orlato can use");
            }
            if (Status fetched = download(*services.transport, *file, *path, progress); !fetched)
                return fetched;
            // Files that were already present are not added, which keeps the count in step with
            // missing_bytes.
            counted += file->bytes;
            table.set_done(entry.id, counted);
        }
    }
    // Runs even if the model file was already present and nothing was downloaded, so a rejected
    // file that could not be deleted is caught again.
    if (is_custom_model_id(entry.id)) return check_custom_model_file(places, entry);
    return {};
}

}  // namespace orlato
