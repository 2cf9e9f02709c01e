#include "core/window/state_json.h"

#include <array>
#include <span>

namespace orlato::window {

namespace {


template <class Enum, std::size_t N>
Json name_of(const std::array<std::string_view, N>& names, Enum value) {
    return std::string(names[static_cast<std::size_t>(value)]);
}

Json single(std::string_view key, Json value) {
    Json object = Json::object();
    object[std::string(key)] = std::move(value);
    return object;
}

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json progress_json(const Progress& progress) {
    Json object = Json::object();
    object["done"] = progress.done;
    object["total"] = progress.total;
    return object;
}

// Variants whose plain alternatives are an enum written as its name, with a
// progress and a failure each under its own key.
template <class Place, std::size_t N>
Json place_json(const std::variant<Place, Progress, Failure>& value, const std::array<std::string_view, N>& names,
                std::string_view progress_key) {
    if (const Place* place = std::get_if<Place>(&value)) return name_of(names, *place);
    if (const Progress* progress = std::get_if<Progress>(&value)) return single(progress_key, progress_json(*progress));
    return single("failed", single("reason", std::get<Failure>(value).reason));
}

Json runs_on_json(const RunsOn& runs_on) {
    if (const auto* place = std::get_if<RunsOnPlace>(&runs_on)) return name_of(k_runs_on_names, *place);
    if (const auto* card = std::get_if<RunsOnGraphicsCard>(&runs_on)) return single("graphics-card", card->card);
    return single("stand-in", std::get<RunsOnStandIn>(runs_on).model);
}

Json settings_json(const SettingsView& s) {
    Json o = Json::object();
    o["hotkey"] = s.hotkey;
    o["hotkey_enter"] = s.hotkey_enter;
    o["hotkey_search"] = s.hotkey_search;
    o["hotkey_memo"] = s.hotkey_memo;
    o["hotkey_command"] = s.hotkey_command;
    o["cleanup"] = s.cleanup;
    o["cleanup_enter"] = s.cleanup_enter;
    o["microphone"] = s.microphone;
    o["languages"] = s.languages;
    o["autostart"] = s.autostart;
    o["ready_sound"] = s.ready_sound;
    o["stop_sound"] = s.stop_sound;
    o["live_typing"] = s.live_typing;
    o["keep_window"] = s.keep_window;
    o["stop_after_minutes"] = s.stop_after_minutes;
    o["check_updates"] = s.check_updates;
    o["graphics_card"] = s.graphics_card;
    o["api_enabled"] = s.api_enabled;
    o["api_transcript"] = s.api_transcript;
    o["memo_dir"] = s.memo_dir;
    o["memo_to_clipboard"] = s.memo_to_clipboard;
    o["search_url"] = s.search_url;
    o["spoken_formatting"] = s.spoken_formatting;
    Json& dictionary = o["dictionary"] = Json::array();
    for (const DictionaryWord& w : s.dictionary) dictionary.push_back({{"word", w.word}, {"sounds_like", w.sounds_like}});
    Json& snippets = o["snippets"] = Json::array();
    for (const Snippet& n : s.snippets) snippets.push_back({{"trigger", n.trigger}, {"text", n.text}});
    Json& actions = o["actions"] = Json::array();
    for (const Action& a : s.actions) {
        actions.push_back({{"name", a.name}, {"hotkey", a.hotkey}, {"program", a.program}, {"arguments", a.arguments},
                           {"then", a.then}, {"cleanup", a.cleanup}, {"timeout", a.timeout}});
    }
    return o;
}

Json model_json(const ModelView& m) {
    Json o = Json::object();
    o["id"] = m.id;
    o["name"] = m.name;
    o["summary"] = m.summary;
    o["detail"] = m.detail;
    o["local"] = m.local;
    o["bytes"] = m.bytes;
    o["custom"] = m.custom;
    o["google"] = or_null(m.google);
    o["in_use"] = m.in_use;
    o["lacks"] = m.lacks;
    o["knows_none"] = m.knows_none;
    o["fit"] = m.fit ? name_of(k_fit_names, *m.fit) : Json(nullptr);
    o["state"] = place_json(m.state, k_model_place_names, "installing");
    return o;
}

Json models_json(std::span<const ModelView> models) {
    Json list = Json::array();
    for (const ModelView& model : models) list.push_back(model_json(model));
    return list;
}

Json standing_json(const TextStanding& standing) {
    if (std::holds_alternative<StandingIdle>(standing)) return "idle";
    if (const auto* loading = std::get_if<StandingLoading>(&standing))
        return single("loading", {{"card", loading->card}, {"read", or_null(loading->read)}});
    if (const auto* ready = std::get_if<StandingReady>(&standing))
        return single("ready", {{"card", ready->card}, {"fell_back", ready->fell_back}});
    return single("failed", single("reason", std::get<Failure>(standing).reason));
}

Json update_json(const UpdateView& u) {
    Json o = Json::object();
    if (const auto* place = std::get_if<UpdateCheckPlace>(&u.check)) {
        o["check"] = name_of(k_check_place_names, *place);
    } else {
        o["check"] = single("failed", single("reason", std::get<Failure>(u.check).reason));
    }
    o["release"] = u.release ? Json{{"version", u.release->version}, {"notes", u.release->notes},
                                    {"bytes", u.release->bytes}}
                             : Json(nullptr);
    o["download"] = place_json(u.download, k_download_place_names, "running");
    return o;
}

}  // namespace

Json state_json(const WindowState& state) {
    Json o = Json::object();
    o["version"] = state.version;
    o["status"] = {{"listening", state.status.listening},
                   {"model", or_null(state.status.model)},
                   {"runs_on", runs_on_json(state.status.runs_on)}};
    o["settings"] = settings_json(state.settings);
    Json& microphones = o["microphones"] = Json::array();
    for (const Microphone& m : state.microphones) microphones.push_back({{"id", m.id}, {"name", m.name}});
    o["system_languages"] = state.system_languages;
    o["models"] = {{"list", models_json(state.models.list)},
                   {"disk_bytes", state.models.disk_bytes},
                   {"graphics_card", or_null(state.models.graphics_card)},
                   {"engine", place_json(state.models.engine, k_engine_place_names, "fetching")}};
    Json files = Json::array();
    for (const FinderFile& f : state.finder.files)
        files.push_back({{"path", f.path}, {"bytes", f.bytes}, {"detail", f.detail}, {"usable", f.usable}});
    o["finder"] = {{"busy", or_null(state.finder.busy)},
                   {"files", std::move(files)},
                   {"error", or_null(state.finder.error)},
                   {"added", or_null(state.finder.added)}};
    const GoogleSetup& g = state.google;
    o["google"] = {{"step", g.step},
                   {"service", g.service},
                   {"check", Json::array({g.check.phase, g.check.outcome, g.check.text})},
                   {"project_id", g.project_id},
                   {"location", g.location},
                   {"account", g.account},
                   {"sign_in_found", g.sign_in_found},
                   {"speech_ready", g.speech_ready},
                   {"model", g.model},
                   {"key_length", g.key_length},
                   {"replacing", g.replacing}};
    o["api"] = {{"pipe", state.api.pipe}, {"clients", state.api.clients}};
    o["gemini_key_stored"] = state.gemini_key_stored;
    o["default_memo_dir"] = state.default_memo_dir;
    o["update"] = update_json(state.update);
    const ProView& p = state.pro;
    o["pro"] = {{"who", p.who},
                {"code", p.code},
                {"code_minutes", p.code_minutes},
                {"in_browser", p.in_browser},
                {"email", p.email},
                {"known", p.known},
                {"checked_minutes", or_null(p.checked_minutes)},
                {"doing", p.doing},
                {"problem", or_null(p.problem)}};
    o["rewrite"] = {{"with_pro", state.rewrite.with_pro},
                    {"models", models_json(state.rewrite.models)},
                    {"standing", standing_json(state.rewrite.standing)}};
    o["notice"] = state.notice ? Json{{"kind", name_of(k_tone_names, state.notice->kind)},
                                      {"text", state.notice->text},
                                      {"page", state.notice->page}}
                               : Json(nullptr);
    o["hub_installed"] = state.hub_installed;
    return o;
}

}  // namespace orlato::window
