#pragma once
// The fields of each part of the window state, each listed once with its key,
// in the order they go on the wire. The writer (state_json.cpp) and the reader
// (state_read.cpp) both walk these lists, so a field added, renamed or moved
// here changes both directions together and they cannot drift apart.
//
// A list calls v.field(key, member) for each field, or v.field(key, member,
// how) when the type alone does not say how the field is written: a bound on a
// number, the names of an enum, or what a list's items are called in reasons.
// The visitor's overload for the member's type does the rest; a part with a
// list of its own here is written as a nested object. S is the part or the
// const part, so the writer walks without copying and the reader fills in.
// Pure; any thread.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/window/state_json.h"
#include "core/window/window_command.h"
#include "core/window/window_state.h"

namespace orlato::window::fields_of {

// A whole number bounded below its type's largest, such as a cleanup style.
struct Largest {
    std::uint64_t value;
};

// An enum written as one of its names, in the enum's order.
struct Names {
    std::span<const std::string_view> names;
};

// A variant of a place (one of the names), a progress under `progress_key`,
// or a failure under "failed".
struct Places {
    std::span<const std::string_view> names;
    std::string_view progress_key;
};

// A list of parts; `what` names one of them in reasons ("a model in ").
struct Items {
    std::string_view what;
};

template <class S, class T>
concept Part = std::same_as<std::remove_const_t<S>, T>;

template <class V, Part<Progress> S>
void fields(V& v, S& s) {
    v.field("done", s.done);
    v.field("total", s.total);
}

template <class V, Part<Failure> S>
void fields(V& v, S& s) {
    v.field("reason", s.reason);
}

template <class V, Part<StandingLoading> S>
void fields(V& v, S& s) {
    v.field("card", s.card);
    v.field("read", s.read);
}

template <class V, Part<StandingReady> S>
void fields(V& v, S& s) {
    v.field("card", s.card);
    v.field("fell_back", s.fell_back);
}

template <class V, Part<Status> S>
void fields(V& v, S& s) {
    v.field("listening", s.listening);
    v.field("model", s.model);
    v.field("runs_on", s.runs_on);
}

template <class V, Part<DictionaryWord> S>
void fields(V& v, S& s) {
    v.field("word", s.word);
    v.field("sounds_like", s.sounds_like);
}

template <class V, Part<Snippet> S>
void fields(V& v, S& s) {
    v.field("trigger", s.trigger);
    v.field("text", s.text);
}

template <class V, Part<Action> S>
void fields(V& v, S& s) {
    v.field("name", s.name);
    v.field("hotkey", s.hotkey);
    v.field("program", s.program);
    v.field("arguments", s.arguments);
    v.field("then", s.then, Largest{k_last_action_then});
    v.field("cleanup", s.cleanup, Largest{k_last_cleanup_style});
    v.field("timeout", s.timeout);
}

template <class V, Part<SettingsView> S>
void fields(V& v, S& s) {
    v.field("hotkey", s.hotkey);
    v.field("hotkey_enter", s.hotkey_enter);
    v.field("hotkey_search", s.hotkey_search);
    v.field("hotkey_memo", s.hotkey_memo);
    v.field("hotkey_command", s.hotkey_command);
    v.field("cleanup", s.cleanup, Largest{k_last_cleanup_style});
    v.field("cleanup_enter", s.cleanup_enter, Largest{k_last_cleanup_style});
    v.field("microphone", s.microphone);
    v.field("languages", s.languages);
    v.field("autostart", s.autostart);
    v.field("ready_sound", s.ready_sound);
    v.field("stop_sound", s.stop_sound);
    v.field("live_typing", s.live_typing);
    v.field("keep_window", s.keep_window);
    v.field("stop_after_minutes", s.stop_after_minutes);
    v.field("check_updates", s.check_updates);
    v.field("graphics_card", s.graphics_card);
    v.field("api_enabled", s.api_enabled);
    v.field("api_transcript", s.api_transcript);
    v.field("memo_dir", s.memo_dir);
    v.field("memo_to_clipboard", s.memo_to_clipboard);
    v.field("search_url", s.search_url);
    v.field("spoken_formatting", s.spoken_formatting);
    v.field("dictionary", s.dictionary, Items{"a word in "});
    v.field("snippets", s.snippets, Items{"a snippet in "});
    v.field("actions", s.actions, Items{"an action in "});
}

template <class V, Part<Microphone> S>
void fields(V& v, S& s) {
    v.field("id", s.id);
    v.field("name", s.name);
}

template <class V, Part<ModelView> S>
void fields(V& v, S& s) {
    v.field("id", s.id);
    v.field("name", s.name);
    v.field("summary", s.summary);
    v.field("detail", s.detail);
    v.field("local", s.local);
    v.field("bytes", s.bytes);
    v.field("custom", s.custom);
    v.field("google", s.google);
    v.field("in_use", s.in_use);
    v.field("lacks", s.lacks);
    v.field("knows_none", s.knows_none);
    v.field("fit", s.fit, Names{k_fit_names});
    v.field("state", s.state, Places{k_model_place_names, "installing"});
}

template <class V, Part<Models> S>
void fields(V& v, S& s) {
    v.field("list", s.list, Items{"a model in "});
    v.field("disk_bytes", s.disk_bytes);
    v.field("graphics_card", s.graphics_card);
    v.field("engine", s.engine, Places{k_engine_place_names, "fetching"});
}

template <class V, Part<FinderFile> S>
void fields(V& v, S& s) {
    v.field("path", s.path);
    v.field("bytes", s.bytes);
    v.field("detail", s.detail);
    v.field("usable", s.usable);
}

template <class V, Part<Finder> S>
void fields(V& v, S& s) {
    v.field("busy", s.busy);
    v.field("files", s.files, Items{"a file in "});
    v.field("error", s.error);
    v.field("added", s.added);
}

template <class V, Part<GoogleSetup> S>
void fields(V& v, S& s) {
    v.field("step", s.step);
    v.field("service", s.service);
    v.field("check", s.check);  // written as [phase, outcome, text]
    v.field("project_id", s.project_id);
    v.field("location", s.location);
    v.field("account", s.account);
    v.field("sign_in_found", s.sign_in_found);
    v.field("speech_ready", s.speech_ready);
    v.field("model", s.model);
    v.field("key_length", s.key_length);
    v.field("replacing", s.replacing);
}

template <class V, Part<ApiView> S>
void fields(V& v, S& s) {
    v.field("pipe", s.pipe);
    v.field("clients", s.clients);
}

template <class V, Part<Release> S>
void fields(V& v, S& s) {
    v.field("version", s.version);
    v.field("notes", s.notes);
    v.field("bytes", s.bytes);
}

template <class V, Part<UpdateView> S>
void fields(V& v, S& s) {
    v.field("check", s.check, Names{k_check_place_names});
    v.field("release", s.release);
    v.field("download", s.download, Places{k_download_place_names, "running"});
}

template <class V, Part<ProView> S>
void fields(V& v, S& s) {
    v.field("who", s.who);
    v.field("code", s.code);
    v.field("code_minutes", s.code_minutes);
    v.field("in_browser", s.in_browser);
    v.field("email", s.email);
    v.field("known", s.known);
    v.field("checked_minutes", s.checked_minutes);
    v.field("doing", s.doing);
    v.field("problem", s.problem);
}

template <class V, Part<RewriteView> S>
void fields(V& v, S& s) {
    v.field("with_pro", s.with_pro);
    v.field("models", s.models, Items{"a model in "});
    v.field("standing", s.standing);
}

template <class V, Part<WindowNotice> S>
void fields(V& v, S& s) {
    v.field("kind", s.kind, Names{k_tone_names});
    v.field("text", s.text);
    v.field("page", s.page);
}

template <class V, Part<WindowState> S>
void fields(V& v, S& s) {
    v.field("version", s.version);
    v.field("status", s.status);
    v.field("settings", s.settings);
    v.field("microphones", s.microphones, Items{"a microphone in "});
    v.field("system_languages", s.system_languages);
    v.field("models", s.models);
    v.field("finder", s.finder);
    v.field("google", s.google);
    v.field("api", s.api);
    v.field("gemini_key_stored", s.gemini_key_stored);
    v.field("default_memo_dir", s.default_memo_dir);
    v.field("update", s.update);
    v.field("pro", s.pro);
    v.field("rewrite", s.rewrite);
    v.field("notice", s.notice);
    v.field("hub_installed", s.hub_installed);
}

}  // namespace orlato::window::fields_of
