// The General page: microphone, languages, sounds, the silence limit, start
// at sign-in and the dictation switches.

#include <algorithm>
#include <array>
#include <cctype>

#include "core/languages.h"
#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// Lays out the General page from the settings in the state, each control holding the command that
// carries its new value. Languages are kept as one string of tags with spaces between: split_tags
// takes it apart, and each add or remove button carries the whole new list joined again. The
// microphone and silence choices note the index of the stored value while they fill their options,
// and append one more option when it is not among them. Nothing is remembered here, so a press
// shows only through the next WindowState.
std::vector<std::string> split_tags(std::string_view text) {
    std::vector<std::string> tags;
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further space find gives npos, which min turns into the end of the text. The
        // test below drops empty pieces, so two spaces in a row between en and de still give just
        // those two tags.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) tags.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return tags;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower needs a value that fits unsigned char; a UTF-8 byte above 127 in a plain char
    // may be negative, and passing that is undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Widget microphone_row(const PageContext& c) {
    const std::string& chosen_id = c.state.settings.microphone;
    std::vector<ChoiceOption> options = {{"Default (system)", set(SettingWord::Microphone, std::string{})}};
    std::optional<std::size_t> chosen;
    if (chosen_id.empty()) chosen = 0;
    for (const Microphone& mic : c.state.microphones) {
        // The size before the push is the index this option is about to get.
        if (mic.id == chosen_id) chosen = options.size();
        options.push_back({mic.name, set(SettingWord::Microphone, mic.id)});
    }
    std::string description;
    if (!chosen) {
        // The choice stays on the absent device, so that it is used again
        // as soon as it is plugged back in.
        chosen = options.size();
        // With the default and two connected microphones this lands at index 3. Its command
        // carries the id that is already stored, so picking it keeps the choice.
        options.push_back({"Not connected", set(SettingWord::Microphone, chosen_id)});
        description = "The microphone you chose is not connected. Orlato uses " + std::string(c.words.system_default) +
                      " until it is back.";
    }
    return row("Microphone", std::move(description), {choice("Microphone", std::move(options), chosen, "microphone")},
               "microphone-row");
}

// A language list row that adds `tag` to the chosen ones.
Widget language_entry(const LanguageEntry& language, const std::vector<std::string>& tags, std::string id) {
    std::vector<std::string> more = tags;
    more.emplace_back(language.tag);
    Widget entry = button(std::string(language.native_name) + " (" + std::string(language.english_name) + ")",
                          {set(SettingWord::Languages, join(more, " "))}, std::move(id));
    entry.kind = WidgetKind::ListRow;
    return entry;
}

// The search has to come in lower case already, as languages_row passes it, because only the names
// are lowered here. An empty search matches each language.
bool matches(const LanguageEntry& language, const std::string& search) {
    if (search.empty()) return true;
    for (std::string_view name : {language.english_name, language.native_name, language.tag}) {
        if (lower(name).find(search) != std::string::npos) return true;
    }
    return false;
}

Widget languages_row(const PageContext& c) {
    const std::vector<std::string> tags = split_tags(c.state.settings.languages);
    std::vector<std::string> names;
    // The names run parallel to the tags, so the Remove buttons below can use one index for both.
    for (const std::string& tag : tags) names.push_back(language_display_name(tag));
    Widget r = row("Languages", "Speak more than one language? Add each of them, and Orlato Pro follows you when you switch.",
                   {}, "languages");
    r.text = join(names, ", ");
    for (std::size_t i = 0; i < tags.size(); ++i) {
        std::vector<std::string> fewer = tags;
        // Each button gets its own copy of the list without its tag: from en de fr, the button for
        // de sends en fr.
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        r.children.push_back(
            button("Remove " + names[i], {set(SettingWord::Languages, join(fewer, " "))}, "language-remove-" + tags[i]));
    }
    r.children.push_back(input_field("Search languages", c.input.language_search, InputSlot::LanguageSearch,
                                     "language-search"));
    const std::string search = lower(c.input.language_search);
    const auto chosen = [&](std::string_view tag) { return std::ranges::find(tags, tag) != tags.end(); };
    // A language may stand in this group and in the full one below, so the ids get different
    // prefixes.
    Widget from_system = group(std::string(c.words.from_system), {}, "languages-system");
    for (const std::string& tag : c.state.system_languages) {
        const LanguageEntry* language = find_language(tag);
        // A tag for which find_language gives null is skipped. The test uses the table's tag,
        // since that is the form language_entry adds.
        if (language && !chosen(language->tag) && matches(*language, search))
            from_system.children.push_back(language_entry(*language, tags, "language-system-" + tag));
    }
    Widget all = group("All languages", {}, "languages-all");
    for (const LanguageEntry& language : language_table()) {
        if (!chosen(language.tag) && matches(language, search))
            all.children.push_back(language_entry(language, tags, "language-" + std::string(language.tag)));
    }
    if (from_system.children.empty() && all.children.empty()) {
        r.children.push_back(text_widget("No language by that name"));
    } else {
        if (!from_system.children.empty()) r.children.push_back(std::move(from_system));
        r.children.push_back(std::move(all));
    }
    return r;
}

std::string sounds_summary(bool start, bool stop) {
    if (start && stop) return "Start and stop";
    if (start) return "Start";
    return stop ? "Stop" : "Off";
}

std::string minutes_text(std::uint32_t minutes) {
    if (minutes == 1) return "1 minute";
    if (minutes == 60) return "1 hour";
    return std::to_string(minutes) + " minutes";
}

Widget silence_row(const PageContext& c) {
    constexpr std::array<std::uint32_t, 5> offered = {1, 5, 15, 30, 60};
    const std::uint32_t stored = c.state.settings.stop_after_minutes;
    std::vector<ChoiceOption> options;
    std::optional<std::size_t> chosen;
    for (std::uint32_t minutes : offered) {
        if (minutes == stored) chosen = options.size();
        options.push_back({minutes_text(minutes), set(SettingWord::StopAfterSilence, minutes)});
    }
    // A value written into settings.ini by hand stays choosable.
    if (!chosen) {
        // A stored 20 becomes a sixth option at index 5, after 1 hour; a stored 15 was already
        // found at index 2.
        chosen = options.size();
        options.push_back({minutes_text(stored), set(SettingWord::StopAfterSilence, stored)});
    }
    return row("Stop after silence", "Ends a dictation you forgot",
               {choice("Stop after silence", std::move(options), chosen, "stop-after-silence")});
}

}  // namespace

Widget general_page(const PageContext& c) {
    const SettingsView& s = c.state.settings;
    Widget page = page_content("General", {});
    // The heading has to be pushed before the rows, as the order of the children is their order on
    // the page.
    if (!c.state.status.model) page.children.push_back(heading("Choose a speech model to start dictating"));
    page.children.push_back(microphone_row(c));
    page.children.push_back(languages_row(c));
    Widget sounds = row("Sounds", {},
                        {switch_for("When listening starts", {}, SettingWord::ReadySound, s.ready_sound, "ready-sound"),
                         switch_for("When listening stops", {}, SettingWord::StopSound, s.stop_sound, "stop-sound")},
                        "sounds");
    // The summary goes into the text field, which the call to row does not fill; with both sounds
    // on it reads "Start and stop".
    sounds.text = sounds_summary(s.ready_sound, s.stop_sound);
    page.children.push_back(std::move(sounds));
    page.children.push_back(silence_row(c));
    page.children.push_back(section("Startup", {switch_for(std::string(c.words.start_with_system),
                                                           std::string(c.words.sign_in_start), SettingWord::Autostart,
                                                           s.autostart, "autostart")}));
    page.children.push_back(section(
        "Dictation",
        {switch_for("Type words as you say them", "With Orlato Pro. Otherwise the text comes when you stop",
                    SettingWord::LiveTyping, s.live_typing, "live-typing"),
         switch_for("Keep typing where you started",
                    "Your words and Enter go to the window you started in, even when you switch to another",
                    SettingWord::KeepWindow, s.keep_window, "keep-window")}));
    return page;
}

}  // namespace orlato::window
