// The line reader of settings.ini. The file is edited by hand too, so every
// rule here is forgiving: a line that makes no sense is skipped or kept as an
// unknown entry, and a bad value leaves its key as it was.

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"
#include "core/settings.h"

namespace orlato {
namespace {

constexpr std::string_view k_utf8_bom = "\xEF\xBB\xBF";

struct BoolKey {
    std::string_view key;
    bool Settings::*member;
};

constexpr BoolKey k_bool_keys[] = {
    {"autostart", &Settings::autostart},
    {"ready_sound", &Settings::ready_sound},
    {"stop_sound", &Settings::stop_sound},
    {"live_typing", &Settings::live_typing},
    {"keep_window", &Settings::keep_window},
    {"graphics_card", &Settings::graphics_card},
    {"api_enabled", &Settings::api_enabled},
    {"api_transcript", &Settings::api_transcript},
    {"memo_to_clipboard", &Settings::memo_to_clipboard},
    {"check_updates", &Settings::check_updates},
    {"first_run", &Settings::first_run},
    {"spoken_formatting", &Settings::spoken_formatting},
};

struct OptionalHotkeyKey {
    std::string_view key;
    std::optional<Hotkey> Settings::*member;
};

constexpr OptionalHotkeyKey k_optional_hotkey_keys[] = {
    {"hotkey_enter", &Settings::hotkey_enter},
    {"hotkey_memo", &Settings::hotkey_memo},
    {"hotkey_search", &Settings::hotkey_search},
    {"hotkey_command", &Settings::hotkey_command},
};

struct TextKey {
    std::string_view key;
    std::string Settings::*member;
    bool keep_empty;  // false: an empty value leaves the key as it was
};

constexpr TextKey k_text_keys[] = {
    {"model", &Settings::model, false},
    {"location", &Settings::location, false},
    {"microphone", &Settings::microphone, true},
    {"memo_dir", &Settings::memo_dir, true},
    {"text_model", &Settings::text_model, true},
    {"last_local_model", &Settings::last_local_model, true},
};

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    auto value = parse_decimal(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

Cleanup cleanup_or_plain(std::string_view name) { return parse_cleanup(name).value_or(Cleanup::Plain); }

// "\n" is a line feed, a backslash at the very end stays, and a backslash before
// any other character stands for that character ("\\" is one backslash).
std::string unescape_snippet_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[++i];
        out += next == 'n' ? '\n' : next;
    }
    return out;
}

void read_languages(Settings& settings, std::string_view value) {
    std::vector<std::string> languages;
    for (std::string_view piece : split(value, ',')) {
        piece = trim_unicode(piece);
        if (!piece.empty()) languages.emplace_back(piece);
    }
    if (!languages.empty()) settings.languages = std::move(languages);
}

void read_action(Settings& settings, std::string_view value) {
    if (settings.actions.size() >= k_max_actions) return;
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 6) {
        std::size_t bar = value.find('|');
        if (bar == std::string_view::npos) break;
        fields[count++] = value.substr(0, bar);
        value.remove_prefix(bar + 1);
    }
    // The last field present keeps any further bars (the arguments may hold them).
    fields[count] = value;
    for (auto& field : fields) field = trim_unicode(field);

    Action action;
    action.program = std::string(fields[5]);
    if (action.program.empty()) return;
    action.name = fields[0].empty() ? action.program : std::string(fields[0]);
    if (!fields[1].empty()) {
        if (auto hotkey = parse_hotkey(fields[1])) action.hotkey = *hotkey;
    }
    action.then = parse_action_then(fields[2]).value_or(ActionThen::Nothing);
    action.cleanup = cleanup_or_plain(fields[3]);
    auto timeout = parse_u32(fields[4]);
    bool allowed = timeout && (*timeout == 0 || *timeout == 10 || *timeout == 30 || *timeout == 60 || *timeout == 300);
    action.timeout = allowed ? *timeout : k_default_action_timeout;
    action.arguments = std::string(fields[6]);
    settings.actions.push_back(std::move(action));
}

// Applies one key and value (both trimmed) to the settings.
void read_entry(Settings& settings, std::string_view key, std::string_view value) {
    for (const auto& entry : k_bool_keys) {
        if (key == entry.key) {
            settings.*entry.member = value == "true";
            return;
        }
    }
    for (const auto& entry : k_optional_hotkey_keys) {
        if (key != entry.key) continue;
        if (value.empty()) {
            settings.*entry.member = std::nullopt;
        } else if (auto hotkey = parse_hotkey(value)) {
            settings.*entry.member = *hotkey;
        }
        return;
    }
    for (const auto& entry : k_text_keys) {
        if (key != entry.key) continue;
        if (entry.keep_empty || !value.empty()) settings.*entry.member = std::string(value);
        return;
    }

    if (key == "hotkey") {
        if (value.empty()) return;
        if (auto hotkey = parse_hotkey(value)) settings.hotkey = *hotkey;
    } else if (key == "languages") {
        read_languages(settings, value);
    } else if (key == "provider") {
        if (auto provider = parse_provider(value)) settings.provider = *provider;
    } else if (key == "project_id") {
        settings.project_id = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "search_url") {
        if (is_usable_search_url(value)) settings.search_url = std::string(value);
    } else if (key == "stop_after_silence") {
        auto minutes = parse_u32(value);
        if (minutes && (*minutes == 1 || *minutes == 5 || *minutes == 15 || *minutes == 30 || *minutes == 60))
            settings.stop_after_silence = *minutes;
    } else if (key == "local_dictations") {
        settings.local_dictations = parse_u32(value).value_or(0);
    } else if (key == "cleanup") {
        settings.cleanup = cleanup_or_plain(value);
    } else if (key == "cleanup_enter") {
        settings.cleanup_enter = cleanup_or_plain(value);
    } else if (key == "local_gpu") {
        // An older name of graphics_card; read and forgotten.
    } else if (key == "word") {
        std::size_t bar = value.find('|');
        std::string_view word = value.substr(0, bar);
        std::string_view sounds_like = bar == std::string_view::npos ? std::string_view() : value.substr(bar + 1);
        add_word(settings.words, word, sounds_like);
    } else if (key == "snippet") {
        std::size_t bar = value.find('|');
        if (bar == std::string_view::npos) return;
        add_snippet(settings.snippets, value.substr(0, bar), unescape_snippet_text(trim_unicode(value.substr(bar + 1))));
    } else if (key == "action") {
        read_action(settings, value);
    } else {
        settings.unknown.emplace_back(std::string(key), std::string(value));
    }
}

}  // namespace

Settings parse_settings(std::string_view text) {
    Settings settings = default_settings();
    // Some editors put a byte order mark before UTF-8 text; it is not part of
    // the first key.
    if (text.starts_with(k_utf8_bom)) text.remove_prefix(k_utf8_bom.size());
    std::string line;
    for (std::string_view raw_line : split(text, '\n')) {
        // A carriage return inside a line reads as a space, as the writer
        // writes it (the one ending a CRLF line is trimmed with the white
        // space): kept, it would turn into a space at the next save, so saving
        // would change a value the user never touched.
        line.assign(raw_line);
        std::replace(line.begin(), line.end(), '\r', ' ');
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trim_unicode(std::string_view(line).substr(0, equals));
        std::string_view value = trim_unicode(std::string_view(line).substr(equals + 1));
        if (key.starts_with('#')) continue;
        read_entry(settings, key, value);
    }
    return settings;
}

}  // namespace orlato
