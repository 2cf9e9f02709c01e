/*
 * Turns a model file chosen by the user into a lasting entry of models.ini and into the form the
 * catalog shows. add_custom_model looks the address up, obtains the header, derives name and slug,
 * and passes the entry to CustomModelList::add, which settles id and file and saves. The list's
 * public methods take the lock first and then reach the entries through loaded(), which reads the
 * file at first use; save() depends on that having happened. A change is made in memory first and
 * undone when saving fails.
 */
#include "core/models/hub/custom_models.h"

#include <array>

#include "base/log.h"
#include "base/path_text.h"
#include "base/text.h"
#include "core/program_folders.h"
#include "platform/files.h"

namespace orlato {
namespace {

// Limits the slug alone. The prefix "custom-" and a number such as "-2" come on top, so an id can
// be longer than 48.
constexpr std::size_t k_longest_slug = 48;

// Must be lower case: is_generic compares them with a lowered name, so an entry with a capital
// would never match.
constexpr std::array<std::string_view, 3> k_generic_names = {"model", "ggml-model", "ggml_model"};

// The names converters give every model they write, which say nothing about
// which model it is.
bool is_generic(std::string_view name) {
    const std::string lower = ascii_lower(name);
    for (std::string_view generic : k_generic_names) {
        if (lower == generic) return true;
        // "ggml-model-q5_0" counts as generic, while "models" and "model_v2" don't, since the
        // character after the generic part must be "-". The size check makes sure that this
        // character exists.
        if (lower.size() > generic.size() && lower.starts_with(generic) && lower[generic.size()] == '-')
            return true;
    }
    return false;
}

// Returns a view into the text it was given, so that text must outlive the result. For "-.abc-"
// and "-." the first kept index is 2 and the last is 4, which gives the length 4 - 2 + 1 = 3.
std::string_view strip_ends(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace

std::string custom_model_name(std::string_view file, const std::optional<std::string>& repository) {
    std::string_view last = file;
    if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos) {
        last.remove_prefix(slash + 1);
    }
    // Cuts at the last dot only: "ggml-base.en.bin" keeps "ggml-base.en", and ".bin" becomes empty
    // and falls to the replacements below.
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
    std::string name(last);
    for (char& c : name) {
        // Without the cast, the bytes of UTF-8 letters would be negative where char is signed,
        // count as below 0x20 and turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
    }
    name = std::string(trim_ascii(name));
    if (repository && (name.empty() || is_generic(name))) {
        // "ggerganov/whisper.cpp" gives "whisper.cpp". Without a slash, npos + 1 wraps round to 0
        // and the whole text is kept.
        return repository->substr(repository->find('/') + 1);
    }
    if (name.empty()) return "Custom model";
    return name;
}

std::string custom_model_slug(std::string_view name) {
    std::string slug;
    for (char c : name) {
        if (is_ascii_alnum(c) || c == '_' || c == '.') {
            slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        } else if (!slug.ends_with('-')) {
            // One "-" stands for a whole run, also where a letter outside ASCII takes several
            // bytes: "Whisper (Große) v1" becomes "whisper-gro-e-v1".
            slug.push_back('-');
        }
    }
    // The slug names a file: "..." must not leave a ".." behind, and cutting
    // it short must not leave a "." or "-" at its end, so both are done until
    // nothing changes. models.ini drops a file with ".." in its name.
    for (std::size_t dots; (dots = slug.find("..")) != std::string::npos;) slug.erase(dots, 1);
    std::string_view kept = strip_ends(slug, "-.");
    // With 47 letters, a "-" and more text, the cut at 48 leaves the "-" at the end, and the
    // second strip takes it off.
    kept = strip_ends(kept.substr(0, k_longest_slug), "-.");
    if (kept.empty()) return "model";
    return std::string(kept);
}

CustomModelList::CustomModelList(std::optional<std::filesystem::path> file, LogSink log)
    : m_file(std::move(file)), m_log(std::move(log)) {}

std::vector<CustomModel>& CustomModelList::loaded() {
    if (m_models) return *m_models;
    // Set before the file is read, so a missing file also counts as loaded and isn't looked for
    // again at every call.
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

// Writes the whole list, so m_models must be filled: callers go through loaded() first. On failure
// it leaves the entries as they are; undoing the change is up to the caller.
Status CustomModelList::save() {
    Status saved =
        m_file ? replace_file_contents(*m_file, format_models_ini(*m_models)) : fail("APPDATA is not set");
    if (saved) return {};
    if (m_log) m_log("saving the list of added models: " + saved.error().text);
    return fail("The list of models could not be saved: " + saved.error().text, ErrorKind::Install);
}

std::vector<CustomModel> CustomModelList::models() {
    std::lock_guard lock(m_mutex);
    // The return type makes this a copy, taken under the lock, so the caller can go through it
    // while other threads change the list.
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
        // Checked again although add_custom_model has already looked: the lock is free while the
        // header is read, and another thread may add the same address meanwhile.
        if (present.url == model.url) return present;
    }
    auto taken = [&models](std::string_view id) {
        for (const CustomModel& present : models) {
            if (equals_ascii_ci(present.id, id)) return true;
        }
        return false;
    };
    std::string unique(slug);
    // Each try starts from the plain slug. With "custom-base" and "custom-base-2" present, "base"
    // becomes "base-2" and then "base-3", not "base-2-3".
    for (int number = 2; taken("custom-" + unique); ++number)
        unique = std::string(slug) + "-" + std::to_string(number);
    model.id = "custom-" + unique;
    model.file = "custom/" + unique + ".bin";
    models.push_back(model);
    if (Status saved = save(); !saved) {
        // The last entry is still the one just added, because the lock has been held since the
        // push_back.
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
        // Kept as an index because erase invalidates the iterator. If the last entry was removed,
        // the index equals the new size and the insert puts it back at the end.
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

// Looks at the prefix alone, so true doesn't mean that the list has such an entry. The prefix must
// match the one add() writes.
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
    // For a model of several languages the codes stay empty, as in the built-in Whisper entries.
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
    // Taken now because the model, with its name, is moved into add() below.
    const std::string slug = custom_model_slug(model.name);
    model.url = candidate.url;
    model.sha256 = candidate.sha256.value_or("");
    model.bytes = candidate.bytes;
    model.from = candidate.repository.value_or("");
    model.english_only = is_english_only(*header);
    model.about = about_text(*header);
    Result<CustomModel> added = list.add(std::move(model), slug);
    if (!added) return std::unexpected(added.error());
    // Built from what add() returned, since only that has the id and file, or is the entry another
    // thread added first.
    return custom_catalog_entry(*added, hub.site.host_name);
}

Result<CatalogModel> add_custom_model(const Candidate& candidate) {
    return add_custom_model(custom_model_list(), candidate, program_hub_access());
}

}  // namespace orlato
