// The line reader of settings.ini. The file is edited by hand too, so every
// rule here is forgiving: a line that makes no sense is skipped or kept as an
// unknown entry, and a bad value leaves its key as it was. Every value that
// could not be read is listed with its line and what is used instead, so
// that a typo never changes the program's behaviour unseen.

#include <algorithm>
#include <functional>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"
#include "core/settings/settings.h"
#include "core/settings/speech_providers.h"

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

constexpr std::string_view k_cleanup_names = "plain, clean, prompt or email";

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string optional_hotkey_text(const std::optional<Hotkey>& hotkey) {
    return hotkey ? format_hotkey(*hotkey) : "no key";
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        if (!out.empty()) out += ", ";
        out += piece;
    }
    return out;
}

// "is not a key combination", or for an empty value "is empty instead of a
// key combination".
std::string not_a(std::string_view value, std::string_view what) {
    return (value.empty() ? "is empty instead of " : "is not ") + std::string(what);
}

// A language tag as the file holds it: ASCII letters, digits and hyphens,
// beginning with a letter ("en-US", "es-419", "zh-Hans-CN").
bool looks_like_language_tag(std::string_view piece) {
    if (piece.empty() || !is_ascii_alpha(piece.front())) return false;
    return std::all_of(piece.begin(), piece.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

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

// The settings being read and the problems found so far, with the line that
// is being applied.
struct Reader {
    Settings settings = default_settings();
    std::vector<SettingsProblem> problems;
    std::size_t line = 0;
    std::string_view key;
    std::string_view value;
    // The problem of the provider line in force, when it could not be read.
    std::optional<std::size_t> provider_problem;

    void problem(std::string reason, std::string outcome) {
        problems.push_back(SettingsProblem{line, std::string(key), cut_text(value), std::move(reason),
                                           std::move(outcome)});
    }

    void read_entry();
    void read_languages();
    void read_word();
    void read_snippet();
    void read_action();
    Cleanup read_cleanup(std::string_view name, std::string_view field);
};

Cleanup Reader::read_cleanup(std::string_view name, std::string_view field) {
    if (auto cleanup = parse_cleanup(name)) return *cleanup;
    problem((field.empty() ? "" : std::string(field) + " ") + not_a(name, k_cleanup_names), "plain is used");
    return Cleanup::Plain;
}

void Reader::read_languages() {
    std::vector<std::string> languages;
    bool all_tags = true;
    for (std::string_view piece : split(value, ',')) {
        piece = trim_unicode(piece);
        if (piece.empty()) continue;
        if (looks_like_language_tag(piece))
            languages.emplace_back(piece);
        else
            all_tags = false;
    }
    const bool taken = !languages.empty();
    if (taken) settings.languages = std::move(languages);
    if (!taken || !all_tags)
        problem(not_a(value, "a list of language tags such as en-US, de-DE"), joined(settings.languages) + " is used");
}

void Reader::read_word() {
    std::size_t bar = value.find('|');
    std::string_view word = value.substr(0, bar);
    std::string_view sounds_like = bar == std::string_view::npos ? std::string_view() : value.substr(bar + 1);
    switch (add_word(settings.words, word, sounds_like)) {
        case ListOutcome::Added:
        case ListOutcome::Replaced: break;
        case ListOutcome::RefusedEmptyOrTooLong:
            problem("is not a word of 1 to 60 characters with at most 120 characters of how it sounds",
                    "the line is skipped");
            break;
        case ListOutcome::RefusedFull:
            problem("is one word more than the 200 the dictionary holds", "the line is skipped");
            break;
    }
}

void Reader::read_snippet() {
    std::size_t bar = value.find('|');
    if (bar == std::string_view::npos) {
        problem("has no | between the spoken phrase and the text", "the line is skipped");
        return;
    }
    switch (add_snippet(settings.snippets, value.substr(0, bar),
                        unescape_snippet_text(trim_unicode(value.substr(bar + 1))))) {
        case ListOutcome::Added:
        case ListOutcome::Replaced: break;
        case ListOutcome::RefusedEmptyOrTooLong:
            problem("is not a phrase of 1 to 60 characters with a text of 1 to 1,000 characters",
                    "the line is skipped");
            break;
        case ListOutcome::RefusedFull:
            problem("is one snippet more than the 100 the list holds", "the line is skipped");
            break;
    }
}

void Reader::read_action() {
    if (settings.actions.size() >= k_max_actions) {
        problem("is one action more than the 8 Orlato keeps", "the line is skipped");
        return;
    }
    std::string_view rest = value;
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 6) {
        std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) break;
        fields[count++] = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
    }
    // The last field present keeps any further bars (the arguments may hold them).
    fields[count] = rest;
    for (auto& field : fields) field = trim_unicode(field);

    Action action;
    action.program = std::string(fields[5]);
    if (action.program.empty()) {
        problem("names no program (the sixth field)", "the line is skipped");
        return;
    }
    action.name = fields[0].empty() ? action.program : std::string(fields[0]);
    if (!fields[1].empty()) {
        if (auto hotkey = parse_hotkey(fields[1]))
            action.hotkey = *hotkey;
        else
            problem("has a hotkey that is not a key combination", "the action has no hotkey");
    }
    // Empty fields are the short form of the defaults; only a value that
    // says something else is reported.
    const auto then = parse_action_then(fields[2]);
    action.then = then.value_or(ActionThen::Nothing);
    if (!then && !fields[2].empty()) problem("has an output rule that is not nothing, type or copy", "nothing is used");
    action.cleanup = fields[3].empty() ? Cleanup::Plain : read_cleanup(fields[3], "has a cleanup that");
    auto timeout = parse_u32(fields[4]);
    bool allowed = timeout && (*timeout == 0 || *timeout == 10 || *timeout == 30 || *timeout == 60 || *timeout == 300);
    action.timeout = allowed ? *timeout : k_default_action_timeout;
    if (!allowed && !fields[4].empty())
        problem("has a time limit that is not 0, 10, 30, 60 or 300 seconds", "30 seconds is used");
    action.arguments = std::string(fields[6]);
    settings.actions.push_back(std::move(action));
}

// Applies one key and value (both trimmed) to the settings.
void Reader::read_entry() {
    for (const auto& entry : k_bool_keys) {
        if (key != entry.key) continue;
        // Exactly the words the writer writes; anything else keeps the value
        // in force rather than turning a feature off unasked.
        if (value == "true" || value == "false")
            settings.*entry.member = value == "true";
        else
            problem(not_a(value, "true or false"), bool_text(settings.*entry.member) + " is used");
        return;
    }
    for (const auto& entry : k_optional_hotkey_keys) {
        if (key != entry.key) continue;
        if (value.empty()) {
            settings.*entry.member = std::nullopt;
        } else if (auto hotkey = parse_hotkey(value)) {
            settings.*entry.member = *hotkey;
        } else {
            problem(not_a(value, "a key combination"), optional_hotkey_text(settings.*entry.member) + " is used");
        }
        return;
    }
    for (const auto& entry : k_text_keys) {
        if (key != entry.key) continue;
        if (entry.keep_empty || !value.empty()) settings.*entry.member = std::string(value);
        return;
    }

    if (key == "hotkey") {
        auto hotkey = parse_hotkey(value);
        if (!value.empty() && hotkey)
            settings.hotkey = *hotkey;
        else
            problem(not_a(value, "a key combination"), format_hotkey(settings.hotkey) + " is used");
    } else if (key == "languages") {
        read_languages();
    } else if (key == "provider") {
        if (auto provider = parse_provider(value)) {
            settings.provider = *provider;
            if (provider_problem)
                problems[*provider_problem].outcome = "line " + std::to_string(line) + " sets the provider";
            provider_problem.reset();
        } else {
            settings.provider = Provider::Local;
            provider_problem = problems.size();
            // The outcome names the model once the whole file is read.
            problem(not_a(value, "a speech provider (" + provider_words_list() + ")"), "local is used");
        }
    } else if (key == "project_id") {
        settings.project_id = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "search_url") {
        if (is_usable_search_url(value))
            settings.search_url = std::string(value);
        else
            problem(not_a(value, "a web address that begins with https:// and has no spaces"),
                    settings.search_url + " is used");
    } else if (key == "stop_after_silence") {
        auto minutes = parse_u32(value);
        if (minutes && (*minutes == 1 || *minutes == 5 || *minutes == 15 || *minutes == 30 || *minutes == 60))
            settings.stop_after_silence = *minutes;
        else
            problem(not_a(value, "1, 5, 15, 30 or 60 minutes"), std::to_string(settings.stop_after_silence) + " is used");
    } else if (key == "local_dictations") {
        auto count = parse_u32(value);
        settings.local_dictations = count.value_or(0);
        if (!count) problem(not_a(value, "a whole number"), "0 is used");
    } else if (key == "cleanup") {
        settings.cleanup = read_cleanup(value, "");
    } else if (key == "cleanup_enter") {
        settings.cleanup_enter = read_cleanup(value, "");
    } else if (key == "local_gpu") {
        // An older name of graphics_card; read and forgotten.
    } else if (key == "word") {
        read_word();
    } else if (key == "snippet") {
        read_snippet();
    } else if (key == "action") {
        read_action();
    } else {
        settings.unknown.emplace_back(std::string(key), std::string(value));
    }
}

}  // namespace

std::string SettingsProblem::text() const {
    std::string out(k_settings_file_name);
    out += " line ";
    out += std::to_string(line);
    out += ": ";
    out += key;
    if (!value.empty()) {
        out += " = ";
        out += value;
    }
    out += ' ';
    out += reason;
    out += "; ";
    out += outcome;
    return out;
}

const SettingsProblem* SettingsReport::provider_problem() const {
    if (!unreadable_provider || *unreadable_provider >= problems.size()) return nullptr;
    return &problems[*unreadable_provider];
}

SettingsRead read_settings(std::string_view text, const ReadFallbacks& fallbacks) {
    SettingsRead read;
    read.report.version = std::hash<std::string_view>{}(text);
    Reader reader;
    // Some editors put a byte order mark before UTF-8 text; it is not part of
    // the first key.
    if (text.starts_with(k_utf8_bom)) text.remove_prefix(k_utf8_bom.size());
    std::string line;
    for (std::string_view raw_line : split(text, '\n')) {
        ++reader.line;
        // A carriage return inside a line reads as a space, as the writer
        // writes it (the one ending a CRLF line is trimmed with the white
        // space): kept, it would turn into a space at the next save, so saving
        // would change a value the user never touched.
        line.assign(raw_line);
        std::replace(line.begin(), line.end(), '\r', ' ');
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        reader.key = trim_unicode(std::string_view(line).substr(0, equals));
        reader.value = trim_unicode(std::string_view(line).substr(equals + 1));
        if (reader.key.starts_with('#')) continue;
        reader.read_entry();
    }

    // An unreadable provider in force leads to the local engine whatever was
    // chosen before; it gets a local model, whichever line came first.
    Settings& settings = reader.settings;
    if (reader.provider_problem) {
        const bool named_local = fallbacks.is_local_model && fallbacks.is_local_model(settings.model);
        if (!named_local) settings.model = fallbacks.local_model;
        reader.problems[*reader.provider_problem].outcome =
            settings.model.empty() ? "local is used, with no model chosen"
                                   : "local is used with the model " + cut_text(settings.model);
    }
    read.report.unreadable_provider = reader.provider_problem;
    read.settings = std::move(reader.settings);
    read.report.problems = std::move(reader.problems);
    return read;
}

Settings parse_settings(std::string_view text) { return read_settings(text).settings; }

}  // namespace orlato
