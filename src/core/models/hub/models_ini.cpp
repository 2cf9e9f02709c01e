/*
 * Reads models.ini line by line into entries and writes entries back in the same form.
 * parse_models_ini feeds each line to a Reader, which gathers one entry at a time and judges it
 * when the next heading or the end of the text shows that it is complete. An entry that passes
 * joins the list; another is reported and forgotten, and reading goes on. The keys written by
 * format_models_ini must be the ones Reader::line knows, or a saved value is lost at the next
 * start.
 */
#include "core/models/hub/models_ini.h"

#include <optional>

#include "base/text.h"

namespace orlato {
namespace {

// The id needs at least one character after this prefix; "custom-" alone is refused.
constexpr std::string_view k_id_prefix = "custom-";
constexpr std::string_view k_file_prefix = "custom/";

// "+5" and "5" read as 5; anything else as 0, which drops the entry.
std::uint64_t read_bytes(std::string_view value) {
    // Only one sign is taken off. A result of 0 is what unusable later reports as a missing size.
    if (value.starts_with('+')) value.remove_prefix(1);
    return parse_decimal(value).value_or(0);
}

// Why an entry cannot be used, or nothing when it can.
std::optional<std::string_view> unusable(const CustomModel& model) {
    // The first rule that fails gives the reason, so an entry with several faults is reported for
    // one of them. The reasons are string literals, which is why a view of them can be returned.
    if (!model.id.starts_with(k_id_prefix) || model.id.size() == k_id_prefix.size()) {
        return "its id does not begin with \"custom-\"";
    }
    if (model.name.empty()) return "it has no name";
    if (!is_custom_model_file(model.file))
        return "its file is not inside the folder \"custom\" of the models";
    if (!model.url.starts_with("https://") && !model.url.starts_with("file:")) {
        return "its address is neither HTTPS nor a file";
    }
    if (!model.sha256.empty() && model.sha256.size() != 64) return "its SHA-256 digest is not 64 characters";
    if (model.bytes == 0) return "it has no size";
    return std::nullopt;
}

// Lines go in through line, in file order, and take ends the reading. m_current is empty until the
// first heading, so what stands above it, such as the comment at the top, is ignored.
class Reader {
public:
    explicit Reader(const DroppedEntry& dropped) : m_dropped(dropped) {}

    void line(std::string_view raw) {
        const std::string_view text = trim_ascii(raw);
        // The size test keeps a lone bracket from counting as both ends. "[]" does open an entry,
        // with an empty id that is refused later.
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            finish_entry();
            m_current = CustomModel{};
            m_current->id = std::string(trim_ascii(text.substr(1, text.size() - 2)));
            return;
        }
        if (!m_current) return;
        // The split is at the first "=", so "about = a=b" keeps "a=b" as its value. Unknown keys
        // are passed over, and a key given twice keeps its last value.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) return;
        const std::string_view key = trim_ascii(text.substr(0, equals));
        const std::string value(trim_ascii(text.substr(equals + 1)));
        if (key == "name")
            m_current->name = value;
        else if (key == "file")
            m_current->file = value;
        else if (key == "url")
            m_current->url = value;
        else if (key == "sha256")
            m_current->sha256 = value;
        else if (key == "from")
            m_current->from = value;
        else if (key == "about")
            m_current->about = value;
        else if (key == "bytes")
            m_current->bytes = read_bytes(value);
        else if (key == "english_only")
            m_current->english_only = value == "true";
    }

    std::vector<CustomModel> take() {
        // No heading follows the last entry, so it has to be closed here or it would be lost.
        finish_entry();
        return std::move(m_models);
    }

private:
    // Does nothing when no entry is open, which is the case at the first heading.
    void finish_entry() {
        if (m_current) {
            std::optional<std::string_view> why = unusable(*m_current);
            // Ids are compared as the catalog compares them; a second entry
            // with the same id could never be chosen, and removing "it"
            // would remove the first.
            if (!why) {
                // Only kept entries are compared: one that was dropped does not stop a later,
                // usable entry with the same id.
                for (const CustomModel& kept : m_models) {
                    if (equals_ascii_ci(kept.id, m_current->id)) why = "an entry above has the same id";
                }
            }
            if (!why) {
                m_models.push_back(std::move(*m_current));
            } else if (m_dropped) {
                m_dropped("models.ini: leaving out the entry [" + cut_text(m_current->id) + "]: " + std::string(*why));
            }
            m_current.reset();
        }
    }

    // Held by reference, so the callback must outlive the reader; parse_models_ini keeps both
    // within one call.
    const DroppedEntry& m_dropped;
    std::optional<CustomModel> m_current;
    std::vector<CustomModel> m_models;
};

}  // namespace

// "/" is not among the allowed characters, so "custom/a/b.bin" is refused and the files lie
// directly in the folder. ".." is refused anywhere, even in "custom/a..b.bin".
bool is_custom_model_file(std::string_view file) {
    if (!file.starts_with(k_file_prefix)) return false;
    const std::string_view rest = file.substr(k_file_prefix.size());
    // "custom/" and "custom/." name the folder itself, not a file in it.
    if (rest.empty() || rest == "." || rest.find("..") != std::string_view::npos) return false;
    for (char c : rest) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

std::vector<CustomModel> parse_models_ini(std::string_view text, const DroppedEntry& dropped) {
    Reader reader(dropped);
    for (std::string_view raw : split(text, '\n')) reader.line(raw);
    return reader.take();
}

// Empty values are written too: an unknown digest becomes "sha256 = ", which reads back as empty.
// "true" must be spelled just so, since the reader takes other text as false.
std::string format_models_ini(const std::vector<CustomModel>& models) {
    std::string text = "# Speech models added in Orlato settings.\n";
    for (const CustomModel& model : models) {
        text += "\n[" + model.id + "]\n";
        text += "name = " + model.name + "\n";
        text += "file = " + model.file + "\n";
        text += "url = " + model.url + "\n";
        text += "sha256 = " + model.sha256 + "\n";
        text += "bytes = " + std::to_string(model.bytes) + "\n";
        text += "from = " + model.from + "\n";
        text += "english_only = " + std::string(model.english_only ? "true" : "false") + "\n";
        text += "about = " + model.about + "\n";
    }
    return text;
}

}  // namespace orlato
