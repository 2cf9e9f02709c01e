#include "core/models/hub/custom_models.h"

#include "base/log.h"
#include "base/path_text.h"
#include "base/text.h"
#include "core/models/hub/custom_naming.h"
#include "core/models/hub/resolve_link.h"
#include "core/program_folders.h"
#include "platform/files.h"

namespace orlato {
CustomModelList::CustomModelList(std::optional<std::filesystem::path> file, LogSink log)
    : m_file(std::move(file)), m_log(std::move(log)) {}

std::vector<CustomModel>& CustomModelList::loaded() {
    if (m_models) return *m_models;
    m_models.emplace();
    if (!m_file) return *m_models;
    auto contents = read_file_contents(*m_file);
    if (!contents) {
        // No file is the usual case before anything was added.
        if (contents.error().failure != ReadFailure::NotFound && m_log) {
            m_log("reading " + path_to_utf8(*m_file) + ": " + contents.error().error.text);
        }
        return *m_models;
    }
    *m_models = parse_models_ini(*contents, m_log);
    return *m_models;
}

Status CustomModelList::save() {
    Status saved =
        m_file ? replace_file_contents(*m_file, format_models_ini(*m_models)) : fail("APPDATA is not set");
    if (saved) return {};
    if (m_log) m_log("saving the list of added models: " + saved.error().text);
    return fail("The list of models could not be saved: " + saved.error().text, ErrorKind::Install);
}

std::vector<CustomModel> CustomModelList::models() {
    std::lock_guard lock(m_mutex);
    return loaded();
}

std::optional<CustomModel> CustomModelList::find_by_url(std::string_view url) {
    std::lock_guard lock(m_mutex);
    for (const CustomModel& model : loaded()) {
        if (model.url == url) return model;
    }
    return std::nullopt;
}

Result<CustomModel> CustomModelList::add(CustomModel model, std::string_view slug) {
    std::lock_guard lock(m_mutex);
    std::vector<CustomModel>& models = loaded();
    for (const CustomModel& present : models) {
        if (present.url == model.url) return present;
    }
    auto taken = [&models](std::string_view id) {
        for (const CustomModel& present : models) {
            if (equals_ascii_ci(present.id, id)) return true;
        }
        return false;
    };
    std::string unique(slug);
    for (int number = 2; taken("custom-" + unique); ++number)
        unique = std::string(slug) + "-" + std::to_string(number);
    model.id = "custom-" + unique;
    model.file = "custom/" + unique + ".bin";
    models.push_back(model);
    if (Status saved = save(); !saved) {
        models.pop_back();
        return std::unexpected(saved.error());
    }
    return model;
}

Result<bool> CustomModelList::remove(std::string_view id) {
    std::lock_guard lock(m_mutex);
    std::vector<CustomModel>& models = loaded();
    for (auto it = models.begin(); it != models.end(); ++it) {
        if (!equals_ascii_ci(it->id, id)) continue;
        const auto place = it - models.begin();
        CustomModel removed = std::move(*it);
        models.erase(it);
        if (Status saved = save(); !saved) {
            models.insert(models.begin() + place, std::move(removed));
            return std::unexpected(saved.error());
        }
        return true;
    }
    return false;
}

bool is_custom_model_id(std::string_view id) {
    return id.starts_with("custom-");
}

CustomModelList& custom_model_list() {
    static CustomModelList list(
        [] {
            std::optional<std::filesystem::path> folder = data_folder();
            return folder ? std::optional(*folder / "models.ini") : std::nullopt;
        }(),
        [](std::string_view line) { log(line); });
    return list;
}

std::vector<CustomModel> custom_models() {
    return custom_model_list().models();
}

CatalogModel custom_catalog_entry(const CustomModel& model, std::string_view hub_host_name) {
    CatalogModel entry;
    entry.id = model.id;
    entry.name = model.name;
    if (!model.from.empty()) {
        entry.description =
            "Added by you from " + std::string(hub_host_name) + "/" + model.from + ". " + model.about + ".";
    } else {
        entry.description = "Added by you from this PC. " + model.about + ".";
    }
    entry.languages_label = model.english_only ? "Custom, English only" : "Custom";
    if (model.english_only) entry.language_codes = "en";
    entry.model = ModelFile{model.file, model.url, model.sha256, model.bytes};
    entry.engine = EngineKind::Whisper;
    entry.provider = Provider::Local;
    return entry;
}

Result<CatalogModel> add_custom_model(CustomModelList& list, const Candidate& candidate,
                                      const HubAccess& hub) {
    // Each value is one line of models.ini. Only a local path can hold a
    // line break (Linux allows one in a file name); written out, it would
    // start lines of its own and change other entries.
    for (char c : candidate.url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
            return fail("The list of models could not be saved: the file's path holds a control character.",
                        ErrorKind::Install);
        }
    }
    if (std::optional<CustomModel> present = list.find_by_url(candidate.url)) {
        return custom_catalog_entry(*present, hub.site.host_name);
    }
    std::optional<WhisperHeader> header = candidate.header;
    if (!header) {
        Result<WhisperHeader> read = read_candidate_header(hub, candidate.url);
        if (!read) return std::unexpected(read.error());
        header = *read;
    }
    CustomModel model;
    model.name = custom_model_name(candidate.file, candidate.repository);
    const std::string slug = custom_model_slug(model.name);
    model.url = candidate.url;
    model.sha256 = candidate.sha256.value_or("");
    model.bytes = candidate.bytes;
    model.from = candidate.repository.value_or("");
    model.english_only = is_english_only(*header);
    model.about = about_text(*header);
    Result<CustomModel> added = list.add(std::move(model), slug);
    if (!added) return std::unexpected(added.error());
    return custom_catalog_entry(*added, hub.site.host_name);
}

Result<CatalogModel> add_custom_model(const Candidate& candidate) {
    return add_custom_model(custom_model_list(), candidate, program_hub_access());
}

}  // namespace orlato
