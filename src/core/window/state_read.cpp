// Reading the window state back, on the window's side. Every field is read
// through a FieldReader sharing one reason, so the first wrong field names
// itself and the rest of the state is read cheaply to its end.

#include <array>

#include "core/window/state_json.h"
#include "core/window/window_command.h"

namespace orlato::window {

namespace {

constexpr std::uint64_t k_u32 = UINT32_MAX;

using Reason = std::optional<std::string>;

std::uint32_t u32(FieldReader& r, std::string_view key, std::uint64_t largest = k_u32) {
    return static_cast<std::uint32_t>(r.number(key, largest));
}

std::optional<std::uint32_t> u32_or_null(FieldReader& r, std::string_view key) {
    const auto number = r.number_or_null(key, k_u32);
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

template <class Enum, std::size_t N>
std::optional<Enum> enum_named(const std::array<std::string_view, N>& names, const Json& json) {
    if (!json.is_string()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i)
        if (json.get_ref<const std::string&>() == names[i]) return static_cast<Enum>(i);
    return std::nullopt;
}

// The single key of a variant's object alternative, with its value.
const Json* single_value(const Json& json, std::string_view key) {
    if (!json.is_object() || json.size() != 1 || json.begin().key() != key) return nullptr;
    return &json.begin().value();
}

Failure read_failure(const Json& json, const std::string& where, Reason& reason) {
    FieldReader r(json, where, reason);
    Failure failure{r.text("reason")};
    r.finish();
    return failure;
}

Progress read_progress(const Json& json, const std::string& where, Reason& reason) {
    FieldReader r(json, where, reason);
    Progress progress{r.number("done"), r.number("total")};
    r.finish();
    return progress;
}

// One of the names, an object with the progress under its key, or "failed".
template <class Place, std::size_t N>
std::variant<Place, Progress, Failure> read_place(FieldReader& parent, std::string_view key,
                                                  const std::array<std::string_view, N>& names,
                                                  std::string_view progress_key, Reason& reason) {
    const Json& json = parent.value(key);
    if (parent.failed()) return Place{};
    if (const auto place = enum_named<Place>(names, json)) return *place;
    if (const Json* progress = single_value(json, progress_key))
        return read_progress(*progress, parent.name(key), reason);
    if (const Json* failed = single_value(json, "failed")) return read_failure(*failed, parent.name(key), reason);
    parent.refuse(parent.name(key) + " is not one of its states");
    return Place{};
}

template <class Item, class ReadItem>
std::vector<Item> read_list(FieldReader& parent, std::string_view key, ReadItem read_item) {
    std::vector<Item> items;
    const Json& json = parent.value(key);
    if (parent.failed()) return items;
    if (!json.is_array()) {
        parent.refuse(parent.name(key) + " is " + std::string(json_kind_name(json)) + ", not an array");
        return items;
    }
    items.reserve(json.size());
    for (const Json& item : json) {
        items.push_back(read_item(item, parent.name(key)));
        if (parent.failed()) break;
    }
    return items;
}

std::vector<std::string> read_texts(FieldReader& parent, std::string_view key) {
    return read_list<std::string>(parent, key, [&](const Json& item, const std::string& where) {
        if (item.is_string()) return item.get<std::string>();
        parent.refuse(where + " holds " + std::string(json_kind_name(item)) + ", not only texts");
        return std::string();
    });
}

RunsOn read_runs_on(FieldReader& parent) {
    const Json& json = parent.value("runs_on");
    if (parent.failed()) return RunsOnPlace::Nowhere;
    if (const auto place = enum_named<RunsOnPlace>(k_runs_on_names, json)) return *place;
    const Json* card = single_value(json, "graphics-card");
    const Json* stand_in = single_value(json, "stand-in");
    if (card && card->is_string()) return RunsOnGraphicsCard{card->get<std::string>()};
    if (stand_in && stand_in->is_string()) return RunsOnStandIn{stand_in->get<std::string>()};
    parent.refuse(parent.name("runs_on") + " is not one of the places a model runs");
    return RunsOnPlace::Nowhere;
}

ModelView read_model(const Json& json, const std::string& where, Reason& reason) {
    FieldReader r(json, "a model in " + where, reason);
    ModelView m;
    m.id = r.text("id");
    m.name = r.text("name");
    m.summary = r.text("summary");
    m.detail = r.text("detail");
    m.local = r.boolean("local");
    m.bytes = r.number("bytes");
    m.custom = r.boolean("custom");
    m.google = u32_or_null(r, "google");
    m.in_use = r.boolean("in_use");
    m.lacks = read_texts(r, "lacks");
    m.knows_none = r.boolean("knows_none");
    if (const Json& fit = r.value("fit"); !fit.is_null()) {
        m.fit = enum_named<Fit>(k_fit_names, fit);
        if (!m.fit) r.refuse(r.name("fit") + " is not null, \"well\", \"slow\" or \"heavy\"");
    }
    m.state = read_place<ModelPlace>(r, "state", k_model_place_names, "installing", reason);
    r.finish();
    return m;
}

SettingsView read_settings(const Json& json, Reason& reason) {
    FieldReader r(json, "\"settings\"", reason);
    SettingsView s;
    s.hotkey = r.text("hotkey");
    s.hotkey_enter = r.text("hotkey_enter");
    s.hotkey_search = r.text("hotkey_search");
    s.hotkey_memo = r.text("hotkey_memo");
    s.hotkey_command = r.text("hotkey_command");
    s.cleanup = u32(r, "cleanup", k_last_cleanup_style);
    s.cleanup_enter = u32(r, "cleanup_enter", k_last_cleanup_style);
    s.microphone = r.text("microphone");
    s.languages = r.text("languages");
    s.autostart = r.boolean("autostart");
    s.ready_sound = r.boolean("ready_sound");
    s.stop_sound = r.boolean("stop_sound");
    s.live_typing = r.boolean("live_typing");
    s.keep_window = r.boolean("keep_window");
    s.stop_after_minutes = u32(r, "stop_after_minutes");
    s.check_updates = r.boolean("check_updates");
    s.graphics_card = r.boolean("graphics_card");
    s.api_enabled = r.boolean("api_enabled");
    s.api_transcript = r.boolean("api_transcript");
    s.memo_dir = r.text("memo_dir");
    s.memo_to_clipboard = r.boolean("memo_to_clipboard");
    s.search_url = r.text("search_url");
    s.spoken_formatting = r.boolean("spoken_formatting");
    s.dictionary = read_list<DictionaryWord>(r, "dictionary", [&](const Json& item, const std::string& where) {
        FieldReader w(item, "a word in " + where, reason);
        DictionaryWord word{w.text("word"), w.text("sounds_like")};
        w.finish();
        return word;
    });
    s.snippets = read_list<Snippet>(r, "snippets", [&](const Json& item, const std::string& where) {
        FieldReader n(item, "a snippet in " + where, reason);
        Snippet snippet{n.text("trigger"), n.text("text")};
        n.finish();
        return snippet;
    });
    s.actions = read_list<Action>(r, "actions", [&](const Json& item, const std::string& where) {
        FieldReader a(item, "an action in " + where, reason);
        Action action;
        action.name = a.text("name");
        action.hotkey = a.text("hotkey");
        action.program = a.text("program");
        action.arguments = a.text("arguments");
        action.then = u32(a, "then", k_last_action_then);
        action.cleanup = u32(a, "cleanup", k_last_cleanup_style);
        action.timeout = u32(a, "timeout");
        a.finish();
        return action;
    });
    r.finish();
    return s;
}

Models read_models(const Json& json, Reason& reason) {
    FieldReader r(json, "\"models\"", reason);
    Models models;
    models.list = read_list<ModelView>(r, "list", [&](const Json& item, const std::string& where) {
        return read_model(item, where, reason);
    });
    models.disk_bytes = r.number("disk_bytes");
    models.graphics_card = r.text_or_null("graphics_card");
    models.engine = read_place<EnginePlace>(r, "engine", k_engine_place_names, "fetching", reason);
    r.finish();
    return models;
}

Finder read_finder(const Json& json, Reason& reason) {
    FieldReader r(json, "\"finder\"", reason);
    Finder finder;
    finder.busy = r.text_or_null("busy");
    finder.files = read_list<FinderFile>(r, "files", [&](const Json& item, const std::string& where) {
        FieldReader f(item, "a file in " + where, reason);
        FinderFile file{f.text("path"), f.number("bytes"), f.text("detail"), f.boolean("usable")};
        f.finish();
        return file;
    });
    finder.error = r.text_or_null("error");
    finder.added = r.text_or_null("added");
    r.finish();
    return finder;
}

GoogleSetup read_google(const Json& json, Reason& reason) {
    FieldReader r(json, "\"google\"", reason);
    GoogleSetup g;
    g.step = u32(r, "step");
    g.service = u32(r, "service");
    const Json& check = r.value("check");
    if (check.is_array() && check.size() == 3 && check[2].is_string() && whole_number(check[0], k_u32) &&
        whole_number(check[1], k_u32)) {
        g.check = {check[0].get<std::uint32_t>(), check[1].get<std::uint32_t>(), check[2].get<std::string>()};
    } else {
        r.refuse(r.name("check") + " is not an array of two whole numbers and a text");
    }
    g.project_id = r.text("project_id");
    g.location = r.text("location");
    g.account = r.text("account");
    g.sign_in_found = r.boolean("sign_in_found");
    g.speech_ready = r.boolean("speech_ready");
    g.model = r.text("model");
    g.key_length = u32(r, "key_length");
    g.replacing = r.boolean("replacing");
    r.finish();
    return g;
}

UpdateView read_update(const Json& json, Reason& reason) {
    FieldReader r(json, "\"update\"", reason);
    UpdateView u;
    const Json& check = r.value("check");
    if (const auto place = enum_named<UpdateCheckPlace>(k_check_place_names, check)) {
        u.check = *place;
    } else if (const Json* failed = single_value(check, "failed")) {
        u.check = read_failure(*failed, r.name("check"), reason);
    } else {
        r.refuse(r.name("check") + " is not one of its states");
    }
    if (const Json& release = r.value("release"); !release.is_null()) {
        FieldReader v(release, r.name("release"), reason);
        u.release = Release{v.text("version"), read_texts(v, "notes"), v.number("bytes")};
        v.finish();
    }
    u.download = read_place<DownloadPlace>(r, "download", k_download_place_names, "running", reason);
    r.finish();
    return u;
}

ProView read_pro(const Json& json, Reason& reason) {
    FieldReader r(json, "\"pro\"", reason);
    ProView p;
    p.who = u32(r, "who");
    p.code = r.text("code");
    p.code_minutes = u32(r, "code_minutes");
    p.in_browser = r.boolean("in_browser");
    p.email = r.text("email");
    p.known = r.boolean("known");
    p.checked_minutes = u32_or_null(r, "checked_minutes");
    p.doing = u32(r, "doing");
    p.problem = r.text_or_null("problem");
    r.finish();
    return p;
}

TextStanding read_standing(FieldReader& parent, Reason& reason) {
    const Json& json = parent.value("standing");
    const std::string where = parent.name("standing");
    if (parent.failed()) return StandingIdle{};
    if (json.is_string() && json.get_ref<const std::string&>() == "idle") return StandingIdle{};
    if (const Json* loading = single_value(json, "loading")) {
        FieldReader r(*loading, where, reason);
        StandingLoading standing{r.boolean("card"), u32_or_null(r, "read")};
        r.finish();
        return standing;
    }
    if (const Json* ready = single_value(json, "ready")) {
        FieldReader r(*ready, where, reason);
        StandingReady standing{r.boolean("card"), r.boolean("fell_back")};
        r.finish();
        return standing;
    }
    if (const Json* failed = single_value(json, "failed")) return read_failure(*failed, where, reason);
    parent.refuse(where + " is not one of its states");
    return StandingIdle{};
}

}  // namespace

Result<WindowState> read_state(const Json& json) {
    Reason reason;
    WindowState state;
    FieldReader r(json, "", reason);
    state.version = r.text("version");
    {
        FieldReader s(r.value("status"), "\"status\"", reason);
        state.status.listening = s.boolean("listening");
        state.status.model = s.text_or_null("model");
        state.status.runs_on = read_runs_on(s);
        s.finish();
    }
    state.settings = read_settings(r.value("settings"), reason);
    state.microphones = read_list<Microphone>(r, "microphones", [&](const Json& item, const std::string& where) {
        FieldReader m(item, "a microphone in " + where, reason);
        Microphone microphone{m.text("id"), m.text("name")};
        m.finish();
        return microphone;
    });
    state.system_languages = read_texts(r, "system_languages");
    state.models = read_models(r.value("models"), reason);
    state.finder = read_finder(r.value("finder"), reason);
    state.google = read_google(r.value("google"), reason);
    {
        FieldReader a(r.value("api"), "\"api\"", reason);
        state.api.pipe = a.text("pipe");
        state.api.clients = read_texts(a, "clients");
        a.finish();
    }
    state.gemini_key_stored = r.boolean("gemini_key_stored");
    state.default_memo_dir = r.text("default_memo_dir");
    state.update = read_update(r.value("update"), reason);
    state.pro = read_pro(r.value("pro"), reason);
    {
        FieldReader w(r.value("rewrite"), "\"rewrite\"", reason);
        state.rewrite.with_pro = w.boolean("with_pro");
        state.rewrite.models = read_list<ModelView>(w, "models", [&](const Json& item, const std::string& where) {
            return read_model(item, where, reason);
        });
        state.rewrite.standing = read_standing(w, reason);
        w.finish();
    }
    if (const Json& notice = r.value("notice"); !notice.is_null()) {
        FieldReader n(notice, "\"notice\"", reason);
        const auto tone = enum_named<NoticeTone>(k_tone_names, n.value("kind"));
        if (!tone) n.refuse(n.name("kind") + " is not \"info\", \"success\" or \"error\"");
        state.notice = WindowNotice{tone.value_or(NoticeTone::Info), n.text("text"), n.text("page")};
        n.finish();
    }
    state.hub_installed = r.boolean("hub_installed");
    r.finish();
    if (reason) return fail(*reason);
    return state;
}

}  // namespace orlato::window
