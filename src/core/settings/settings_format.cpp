// The writer of settings.ini: a fixed order of keys so that the file reads the
// same after every save and a hand edit is easy to find again.

#include "core/settings/settings.h"

namespace orlato {
namespace {

constexpr std::string_view k_header = "# Orlato settings. Edit here or from the tray icon's Settings window.";

// Every value must stay on its own line: a line break inside one would cut it
// short on the next load and turn its remainder into a line of its own, which
// could set any key. The reader never produces one; this guards the values that
// reach the writer from elsewhere.
std::string one_line(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

class Writer {
public:
    void line(std::string_view key, std::string_view value) {
        m_text += key;
        m_text += " = ";
        m_text += one_line(value);
        m_text += '\n';
    }
    void line(std::string_view key, bool value) { line(key, value ? std::string_view("true") : "false"); }
    void line(std::string_view key, const std::optional<Hotkey>& hotkey) {
        std::string text = hotkey ? format_hotkey(*hotkey) : std::string();
        line(key, std::string_view(text));
    }
    void raw(std::string_view text) {
        m_text += text;
        m_text += '\n';
    }
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
};

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

// The inverse of the reader's unescaping: backslashes doubled, line feeds as "\n".
std::string escape_snippet_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string format_action(const Action& action) {
    return join({action.name, action.hotkey ? format_hotkey(*action.hotkey) : std::string(),
                 std::string(action_then_name(action.then)), std::string(cleanup_name(action.cleanup)),
                 std::to_string(action.timeout), action.program, action.arguments},
                " | ");
}

}  // namespace

std::string format_settings(const Settings& s) {
    Writer out;
    out.raw(k_header);
    out.line("hotkey", std::optional<Hotkey>(s.hotkey));
    out.line("hotkey_enter", s.hotkey_enter);
    out.line("hotkey_memo", s.hotkey_memo);
    out.line("languages", join(s.languages, ", "));
    out.line("autostart", s.autostart);
    out.line("ready_sound", s.ready_sound);
    out.line("provider", provider_name(s.provider));
    out.line("model", s.model);
    out.line("project_id", s.project_id ? std::string_view(*s.project_id) : std::string_view());
    out.line("location", s.location);
    out.line("graphics_card", s.graphics_card);
    out.line("api_enabled", s.api_enabled);
    out.line("memo_dir", s.memo_dir);
    out.line("memo_to_clipboard", s.memo_to_clipboard);
    out.line("check_updates", s.check_updates);
    out.line("hotkey_search", s.hotkey_search);
    out.line("search_url", s.search_url);
    out.line("microphone", s.microphone);
    out.line("last_local_model", s.last_local_model);
    out.line("stop_sound", s.stop_sound);
    out.line("stop_after_silence", std::to_string(s.stop_after_silence));
    out.line("live_typing", s.live_typing);
    out.line("hotkey_command", s.hotkey_command);
    out.line("cleanup", cleanup_name(s.cleanup));
    out.line("cleanup_enter", cleanup_name(s.cleanup_enter));
    out.line("text_model", s.text_model);
    out.line("api_transcript", s.api_transcript);
    out.line("keep_window", s.keep_window);
    out.line("spoken_formatting", s.spoken_formatting);

    for (const auto& entry : s.words) {
        std::string value = entry.word;
        if (!entry.sounds_like.empty()) value += " | " + entry.sounds_like;
        out.line("word", value);
    }
    for (const auto& snippet : s.snippets) out.line("snippet", snippet.trigger + " | " + escape_snippet_text(snippet.text));
    for (const auto& action : s.actions) out.line("action", format_action(action));
    if (s.first_run) out.line("first_run", true);
    if (s.local_dictations != 0) out.line("local_dictations", std::to_string(s.local_dictations));
    for (const auto& [key, value] : s.unknown) out.line(one_line(key), value);
    return out.take();
}

}  // namespace orlato
