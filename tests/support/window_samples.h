/*
 * Walks the command, setting and google word tables to build one command per row, and fills a
 * complete window state by hand, so a new table row is covered without an edit here while a new
 * state field is not. One helper turns a row's kind into a payload and another derives a model's
 * fields from its index. The set of small states starts each time from the full state and then
 * overwrites the variant and optional fields. Nothing is random or read from the machine, so equal
 * arguments give equal values on each run.
 */
#pragma once
// Window-link values for the tests, the benchmark and the fuzz seeds: every
// command with a payload of its shape, and window states that between them
// take every alternative of every variant field. Texts carry quotes,
// backslashes, control characters and text beyond the Basic Multilingual
// Plane, the things a JSON writer gets wrong.

#include <string>
#include <vector>

#include "core/window/window_command.h"
#include "core/window/window_state.h"

namespace orlato::test {

// Quotes, a backslash, a tab, a line feed, U+0001, U+007F, accents, CJK and
// an emoji outside the Basic Multilingual Plane.
inline const std::string k_awkward_text = "say \"hi\" \\ then\ttab\nnew\x01\x7f caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA4";

// Picks the payload by kind. `largest` matters only to Number and IndexAndNumber, which carry it
// unchanged; the other kinds ignore it.
inline window::Value sample_value(window::ValueKind kind, std::uint32_t largest) {
    using enum window::ValueKind;
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (kind) {
        case None:
            return {};
        case Boolean:
            return true;
        case Text:
            return k_awkward_text;
        case Number:
            return largest;
        case TwoTexts:
            return window::TextPair{"Kubernetes", k_awkward_text};
        case IndexAndText:
            return window::IndexedText{7, k_awkward_text};
        case IndexAndNumber:
            return window::IndexedNumber{4294967295u, largest};
    }
    // Reached only when `kind` matches none of the cases above; the result is then the same empty
    // value as for None.
    return {};
}

// Every command word once, "set" with every setting word and "google" with
// every step, in the order of their tables.
inline std::vector<window::WindowCommand> every_window_command() {
    std::vector<window::WindowCommand> commands;
    for (const auto& entry : window::command_words()) {
        if (entry.word == window::CommandWord::Set) {
            // The Set row's own kind and largest are not used: it expands into one command per
            // setting, each with a payload of that setting's kind. There is no bare Set command in
            // the result.
            for (const auto& setting : window::setting_words())
                commands.push_back({entry.word, window::SettingChange{setting.word,
                                                                      sample_value(setting.kind, setting.largest)}});
        } else if (entry.word == window::CommandWord::Google) {
            for (const auto& step : window::google_words())
                commands.push_back({entry.word, window::GoogleStep{step.word, sample_value(step.kind, step.largest)}});
        } else {
            commands.push_back({entry.word, sample_value(entry.kind, entry.largest)});
        }
    }
    return commands;
}

// The flags follow from divisibility of `i`, so a run of indexes mixes them. Index 0 is custom,
// not local, has google 0, lacks two things and knows none; index 1 is local and in use, with
// google unset.
inline window::ModelView sample_model(std::size_t i, window::ModelState state) {
    window::ModelView m;
    m.id = "whisper-" + std::to_string(i);
    m.name = "Whisper " + std::to_string(i) + " \xE2\x80\x94 multilingual";
    m.summary = "Good for English and 98 other languages; runs on this PC.";
    m.detail = "ggml model, quantised q5_0, " + std::to_string(100 + i) + " MB";
    m.local = i % 3 != 0;
    // The ull suffix keeps the product in 64 bits. From i = 29 on it passes 32 bits: 147,951,465 *
    // 30 is 4,438,543,950.
    m.bytes = 147'951'465ull * (i + 1);
    m.custom = i % 7 == 0;
    // Set only for multiples of five, and then to the parity of `i`: 0 gives 0, 5 gives 1, 10
    // gives 0. Other indexes leave it unset.
    if (i % 5 == 0) m.google = static_cast<std::uint32_t>(i % 2);
    // At most one model of a list numbered from zero is in use. Its name is the one
    // full_window_state puts in the status, so the two must change together.
    m.in_use = i == 1;
    if (i % 4 == 0) m.lacks = {"live typing", "punctuation"};
    m.knows_none = i % 9 == 0;
    m.state = std::move(state);
    return m;
}

// A state as a busy user's host sends it.
inline window::WindowState full_window_state(std::size_t models = 40, std::size_t words = 50,
                                             std::size_t actions = 10) {
    using namespace window;
    // The three counts scale only the speech models, the dictionary and the actions. Fields not
    // assigned below, such as the finder's error, keep their defaults.
    WindowState s;
    s.version = "0.6.5";
    s.status = {true, "Whisper 1 \xE2\x80\x94 multilingual", RunsOnGraphicsCard{"NVIDIA GeForce RTX 3060"}};
    SettingsView& v = s.settings;
    v.hotkey = "Ctrl+Alt+Space";
    v.hotkey_enter = "Ctrl+Alt+Enter";
    v.hotkey_search = "F8";
    v.cleanup = 1;
    v.cleanup_enter = 3;
    // The same id as the first entry of `s.microphones` below, so the chosen microphone is one of
    // those listed.
    v.microphone = "{0.0.1.00000000}.{6d2c3a0e}";
    v.languages = "en-US de-DE fr-FR";
    v.autostart = v.ready_sound = v.live_typing = v.check_updates = v.api_enabled = true;
    v.stop_after_minutes = 5;
    v.memo_dir = "D:\\Memos\\Voice";
    v.search_url = "https://duckduckgo.com/?q=%s";
    v.spoken_formatting = true;
    for (std::size_t i = 0; i < words; ++i)
        v.dictionary.push_back({"Word" + std::to_string(i), "sounds like word " + std::to_string(i)});
    v.snippets = {{"my address", "221B Baker Street\nLondon"}, {"sig", k_awkward_text}};
    // Odd actions get a hotkey and even ones an empty string. The two numbers cycle with periods 3
    // and 4, so action 5 gets "Ctrl+Alt+5", 2 and 1.
    for (std::size_t i = 0; i < actions; ++i) {
        v.actions.push_back({"Add to my notes " + std::to_string(i), i % 2 ? "Ctrl+Alt+" + std::to_string(i) : "",
                             "powershell.exe",
                             "-NoProfile -Command \"Add-Content -Path $HOME\\Notes.txt -Value $env:ORLATO_TEXT\"",
                             static_cast<std::uint32_t>(i % 3), static_cast<std::uint32_t>(i % 4), 30});
    }
    s.microphones = {{"{0.0.1.00000000}.{6d2c3a0e}", "Microphone (Realtek(R) Audio)"},
                     {"{0.0.1.00000000}.{9a1b}", "Headset (Jabra Evolve2 65)"}};
    s.system_languages = {"en-US", "de-DE"};
    // Odd models are installed and even ones are `i` out of 100 through a download. Above 101
    // models the progress would pass its total, as with 102 of 100.
    for (std::size_t i = 0; i < models; ++i)
        s.models.list.push_back(sample_model(i, i % 2 ? ModelState{ModelPlace::Installed} : ModelState{Progress{i, 100}}));
    s.models.disk_bytes = 3'221'225'472ull;
    s.models.graphics_card = "NVIDIA GeForce RTX 3060";
    s.models.engine = EnginePlace::Ready;
    // Field by field: g++ 12 at -O3 takes the temporaries of whole-struct
    // assignments here for uninitialized strings.
    s.finder.busy = "Looking it up";
    s.finder.files.push_back({"ggml-large-v3.bin", 3'095'033'483ull, "ggml, large", true});
    s.finder.added = "Large v3";
    GoogleSetup& g = s.google;
    g.step = 2;
    g.service = 1;
    g.check.phase = 1;
    g.check.outcome = 2;
    g.check.text = "Speech is ready in eu.";
    g.project_id = "my-project-123";
    g.location = "eu";
    g.account = "me@example.com";
    g.sign_in_found = g.speech_ready = true;
    g.model = "chirp_2";
    g.key_length = 39;
    s.api.pipe = "\\\\.\\pipe\\orlato";
    s.api.clients = {"Stream Deck", "AutoHotkey"};
    s.gemini_key_stored = true;
    s.default_memo_dir = "C:\\Users\\ana\\Documents\\Orlato memos";
    s.update.check = UpdateCheckPlace::Available;
    // The release is optional, so it has to be created before the lines below write through it.
    s.update.release.emplace();
    s.update.release->version = "0.7.0";
    s.update.release->notes = {"Faster start.", "A new settings window."};
    s.update.release->bytes = 48'000'000;
    // A quarter done; the total repeats the release's bytes.
    s.update.download = Progress{12'000'000, 48'000'000};
    ProView& p = s.pro;
    p.who = 2;
    p.code = "WXYZ-1234";
    p.code_minutes = 15;
    p.in_browser = p.known = true;
    p.email = "ana@example.com";
    p.checked_minutes = 3;
    p.doing = 1;
    s.rewrite.with_pro = false;
    // Starting at 100 keeps these ids apart from the speech models' ids as long as `models` is at
    // most 100.
    for (std::size_t i = 0; i < 4; ++i) s.rewrite.models.push_back(sample_model(100 + i, ModelPlace::Missing));
    s.rewrite.standing = StandingReady{true, false};
    s.notice = WindowNotice{NoticeTone::Error, "F8 is used by another program. Pick another key.", "shortcuts"};
    s.hub_installed = true;
    return s;
}

// Five small states that between them take every alternative of every
// variant, and both null and a value for every optional field.
inline std::vector<window::WindowState> states_with_every_alternative() {
    using namespace window;
    const std::vector<RunsOn> runs_on = {RunsOnPlace::Nowhere, RunsOnPlace::Online, RunsOnPlace::Processor,
                                         RunsOnGraphicsCard{"Radeon \"RX\" 6600"}, RunsOnStandIn{k_awkward_text}};
    const std::vector<ModelState> model_states = {ModelPlace::Online, ModelPlace::Missing, ModelPlace::Installed,
                                                  Progress{1, 2}, Failure{"The download broke off."}};
    // The progress entry pairs the largest 64-bit count with a total of zero. A writer that goes
    // through a double would lose digits of the first, and a reader that divides must cope with
    // the second.
    const std::vector<EngineState> engines = {EnginePlace::Ready, EnginePlace::Missing, Progress{18446744073709551615ull, 0},
                                              Failure{k_awkward_text}};
    const std::vector<std::optional<Fit>> fits = {std::nullopt, Fit::Well, Fit::Slow, Fit::Heavy};
    const std::vector<UpdateCheck> checks = {UpdateCheckPlace::Unchecked, UpdateCheckPlace::Checking,
                                             UpdateCheckPlace::UpToDate, UpdateCheckPlace::Available,
                                             Failure{"No connection."}};
    const std::vector<UpdateDownload> downloads = {DownloadPlace::Idle, DownloadPlace::Installing, Progress{5, 10},
                                                   Failure{"Cancelled."}};
    const std::vector<TextStanding> standings = {StandingIdle{}, StandingLoading{true, std::nullopt},
                                                 StandingLoading{false, 40}, StandingReady{false, true},
                                                 Failure{"The text engine stopped."}};
    const std::vector<std::optional<WindowNotice>> notices = {
        std::nullopt, WindowNotice{NoticeTone::Info, "i", "general"}, WindowNotice{NoticeTone::Success, "s", "models"},
        WindowNotice{NoticeTone::Error, k_awkward_text, "welcome-local"}};
    std::vector<WindowState> states;
    // Five rounds match the longest lists above, and shorter ones wrap: k = 4 takes entry 0 of the
    // four engines. A list that grows past five entries needs more rounds, or its last entries are
    // never used.
    for (std::size_t k = 0; k < 5; ++k) {
        WindowState s = full_window_state(2, 1, 1);
        // Switches the optional fields between null and a value. Most are null in odd rounds, but
        // the model's google and the account problem are null in even ones.
        const bool odd = k % 2 == 1;
        s.status.runs_on = runs_on[k % runs_on.size()];
        s.status.model = odd ? std::nullopt : std::optional<std::string>(k_awkward_text);
        ModelView model = sample_model(k, model_states[k % model_states.size()]);
        model.fit = fits[k % fits.size()];
        model.google = odd ? std::optional<std::uint32_t>(1) : std::nullopt;
        s.models.list = {model};
        s.models.graphics_card = odd ? std::nullopt : std::optional<std::string>("Intel Arc A770");
        s.models.engine = engines[k % engines.size()];
        // The full state has already filled the finder, so odd rounds must replace it to get its
        // empty form.
        if (odd) {
            s.finder = Finder{};
        } else {
            s.finder.busy = "Checking the file";
            s.finder.files = {{"a.bin", 1, "d", false}};
            s.finder.error = "Not found.";
            s.finder.added = "A";
        }
        s.update.check = checks[k % checks.size()];
        s.update.download = downloads[k % downloads.size()];
        // Fields are combined for coverage, not for sense: round 3 says an update is available yet
        // has no release.
        if (odd) s.update.release.reset();
        // The value is zero, so a writer that confuses zero with null shows up.
        s.pro.checked_minutes = odd ? std::nullopt : std::optional<std::uint32_t>(0);
        s.pro.problem = odd ? std::optional<std::string>("The account could not be read.") : std::nullopt;
        // Shifted by one from the speech model's state: round 0 has Online there and Missing here,
        // and round 4 wraps to Online.
        s.rewrite.models = {sample_model(k, model_states[(k + 1) % model_states.size()])};
        s.rewrite.standing = standings[k % standings.size()];
        s.notice = notices[k % notices.size()];
        states.push_back(std::move(s));
    }
    return states;
}

}  // namespace orlato::test
