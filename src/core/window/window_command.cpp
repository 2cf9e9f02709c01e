/*
 * Writes window commands as JSON text and reads them back. Three tables, for commands, settings
 * and Google steps, drive both directions: each entry ties an enum word to its written name, the
 * kind of payload it takes and, where it matters, the largest number. Writing finds the entry by
 * the word's position; reading finds it by name and then checks the payload against the kind. A
 * setting change or a Google step is a second word inside the value of "set" or "google", read
 * against its own table. Bad input comes back as an error phrase in the Result.
 */
#include "core/window/window_command.h"

#include <array>

#include "core/window/link_json.h"

namespace orlato::window {

namespace {

using enum ValueKind;

// Google services: 0 Gemini, 1 Google Cloud Speech; the set-up's steps run
// from 0 to 3.
constexpr std::uint32_t k_last_service = 1;
constexpr std::uint32_t k_last_step = 3;
// The full 32-bit range. The function needs also compares with it to leave the range out of its
// phrase: "a whole number", without "from 0 to 4294967295".
constexpr std::uint32_t k_any = UINT32_MAX;

// An entry's position must equal its enum value, because word_json indexes the table by the word.
// A new command needs its enumerator, its entry at the same position and a larger array size. Set
// and Google are listed with None, as their payload is not a plain Value; read_window_command
// reads their values before it turns to this table.
constexpr std::array<WordEntry<CommandWord>, 31> k_commands = {{
    {CommandWord::Ready, "ready", None},
    {CommandWord::Set, "set", None},  // its payload is a SettingChange
    {CommandWord::CapturingHotkey, "capturing-hotkey", Boolean},
    {CommandWord::UseModel, "use-model", Text},
    {CommandWord::UseTextModel, "use-text-model", Text},
    {CommandWord::InstallModel, "install-model", Text},
    {CommandWord::CancelInstall, "cancel-install", Text},
    {CommandWord::RemoveModel, "remove-model", Text},
    {CommandWord::FindModel, "find-model", Text},
    {CommandWord::PickModelFile, "pick-model-file", None},
    {CommandWord::AddModel, "add-model", Number, k_any},
    {CommandWord::ClearFinder, "clear-finder", None},
    {CommandWord::Google, "google", None},  // its payload is a GoogleStep
    {CommandWord::BrowseMemoDir, "browse-memo-dir", None},
    {CommandWord::OpenMemoDir, "open-memo-dir", None},
    {CommandWord::OpenModelsDir, "open-models-dir", None},
    {CommandWord::CheckForUpdates, "check-for-updates", None},
    {CommandWord::ShowUpdate, "show-update", None},
    {CommandWord::InstallUpdate, "install-update", None},
    {CommandWord::CancelUpdate, "cancel-update", None},
    {CommandWord::OpenHub, "open-hub", None},
    {CommandWord::DismissNotice, "dismiss-notice", None},
    {CommandWord::TestAction, "test-action", Number, k_any},
    {CommandWord::OpenLink, "open-link", Text},
    {CommandWord::ProSignIn, "pro-sign-in", None},
    {CommandWord::ProCancel, "pro-cancel", None},
    {CommandWord::ProRefresh, "pro-refresh", None},
    {CommandWord::ProShown, "pro-shown", None},
    {CommandWord::ProSignOut, "pro-sign-out", None},
    {CommandWord::WelcomeDone, "welcome-done", None},
    {CommandWord::Closed, "closed", None},
}};

// The fourth column bounds the number in a payload. For IndexAndNumber it bounds only the second
// element, the index being free over 32 bits: "action-timeout" takes [2,30], and whether there is
// an action 2 is not checked here.
constexpr std::array<WordEntry<SettingWord>, 36> k_settings = {{
    {SettingWord::Hotkey, "hotkey", Text},
    {SettingWord::HotkeyEnter, "hotkey-enter", Text},
    {SettingWord::HotkeySearch, "hotkey-search", Text},
    {SettingWord::HotkeyMemo, "hotkey-memo", Text},
    {SettingWord::HotkeyCommand, "hotkey-command", Text},
    {SettingWord::Cleanup, "cleanup", Number, k_last_cleanup_style},
    {SettingWord::CleanupEnter, "cleanup-enter", Number, k_last_cleanup_style},
    {SettingWord::Microphone, "microphone", Text},
    {SettingWord::Languages, "languages", Text},
    {SettingWord::Autostart, "autostart", Boolean},
    {SettingWord::ReadySound, "ready-sound", Boolean},
    {SettingWord::StopSound, "stop-sound", Boolean},
    {SettingWord::LiveTyping, "live-typing", Boolean},
    {SettingWord::KeepWindow, "keep-window", Boolean},
    // Any count of minutes reads; the host keeps only the ones it offers.
    {SettingWord::StopAfterSilence, "stop-after-silence", Number, k_any},
    {SettingWord::CheckUpdates, "check-updates", Boolean},
    {SettingWord::GraphicsCard, "graphics-card", Boolean},
    {SettingWord::ApiEnabled, "api-enabled", Boolean},
    {SettingWord::ApiTranscript, "api-transcript", Boolean},
    {SettingWord::MemoDir, "memo-dir", Text},
    {SettingWord::MemoToClipboard, "memo-to-clipboard", Boolean},
    {SettingWord::SearchUrl, "search-url", Text},
    {SettingWord::SpokenFormatting, "spoken-formatting", Boolean},
    {SettingWord::AddWord, "add-word", TwoTexts},
    {SettingWord::RemoveWord, "remove-word", Text},
    {SettingWord::AddSnippet, "add-snippet", TwoTexts},
    {SettingWord::RemoveSnippet, "remove-snippet", Text},
    {SettingWord::AddAction, "add-action", None},
    {SettingWord::RemoveAction, "remove-action", Number, k_any},
    {SettingWord::ActionName, "action-name", IndexAndText},
    {SettingWord::ActionHotkey, "action-hotkey", IndexAndText},
    {SettingWord::ActionProgram, "action-program", IndexAndText},
    {SettingWord::ActionArguments, "action-arguments", IndexAndText},
    {SettingWord::ActionThen, "action-then", IndexAndNumber, k_last_action_then},
    {SettingWord::ActionCleanup, "action-cleanup", IndexAndNumber, k_last_cleanup_style},
    {SettingWord::ActionTimeout, "action-timeout", IndexAndNumber, k_any},
}};

constexpr std::array<WordEntry<GoogleWord>, 12> k_google = {{
    {GoogleWord::Open, "open", Number, k_last_service},
    {GoogleWord::Step, "step", Number, k_last_step},
    {GoogleWord::Key, "key", Text},
    {GoogleWord::Replace, "replace", None},
    {GoogleWord::Project, "project", Text},
    {GoogleWord::Location, "location", Text},
    {GoogleWord::PickKey, "pick-key", None},
    {GoogleWord::UseSignIn, "use-sign-in", None},
    {GoogleWord::Check, "check", None},
    {GoogleWord::Finish, "finish", None},
    {GoogleWord::RemoveKey, "remove-key", None},
    {GoogleWord::Close, "close", None},
}};

template <class Word, std::size_t N>
constexpr bool in_enum_order(const std::array<WordEntry<Word>, N>& table) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(table[i].word) != i) return false;
    return true;
}
// Stops the build when an entry is out of place. Without it two swapped entries would be written
// under each other's name, while reading, which goes by name, still gave the right word.
static_assert(in_enum_order(k_commands) && in_enum_order(k_settings) && in_enum_order(k_google));

// Pairs become two-element arrays in the order read_value expects, index first. An absent value
// becomes null, which word_json takes as the sign to write the word alone.
Json value_json(const Value& value) {
    struct Writer {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(bool v) const { return v; }
        Json operator()(const std::string& v) const { return v; }
        Json operator()(std::uint32_t v) const { return v; }
        Json operator()(const TextPair& v) const { return Json::array({v.first, v.second}); }
        Json operator()(const IndexedText& v) const { return Json::array({v.index, v.text}); }
        Json operator()(const IndexedNumber& v) const { return Json::array({v.index, v.number}); }
    };
    return std::visit(Writer{}, value);
}

// A word alone, or an object with the word as its single key.
template <class Word, std::size_t N>
Json word_json(const std::array<WordEntry<Word>, N>& table, Word word, Json value) {
    const std::string name(table[static_cast<std::size_t>(word)].name);
    // No payload but the absent one is written as null, so null can stand for "no value" here.
    // Ready becomes "ready"; UseModel with the text "a" becomes {"use-model":"a"}.
    if (value.is_null()) return name;
    Json object = Json::object();
    object[name] = std::move(value);
    return object;
}

Json change_json(const SettingChange& change) { return word_json(k_settings, change.word, value_json(change.value)); }
Json step_json(const GoogleStep& step) { return word_json(k_google, step.word, value_json(step.value)); }

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The phrase follows the word "needs" in read_worded's messages, so it has to read on from there,
// and it must keep in step with the shapes read_value accepts.
template <class Word>
std::string needs(const WordEntry<Word>& entry) {
    const std::string largest = std::to_string(entry.largest);
    switch (entry.kind) {
        case None:
            return "no value";
        case Boolean:
            return "true or false";
        case Text:
            return "a text";
        case Number:
            return entry.largest == k_any ? "a whole number" : "a whole number from 0 to " + largest;
        case TwoTexts:
            return "an array of two texts";
        case IndexAndText:
            return "an array of an index and a text";
        case IndexAndNumber:
            return entry.largest == k_any ? "an array of an index and a whole number"
                                          : "an array of an index and a whole number from 0 to " + largest;
    }
    return {};
}

// A short value as it was written ("-1", "[0,3]"), a longer one by its kind.
std::string described(const Json& value) {
    // Counted in bytes of the written JSON. Longer numbers and arrays fall through to the name of
    // their kind, as texts and objects do from the start, so a big value cannot swell the message.
    constexpr std::size_t k_longest = 40;
    if (value.is_number() || value.is_array()) {
        std::string text = link_json_text(value);
        if (text.size() <= k_longest) return text;
    }
    return std::string(json_kind_name(value));
}

std::optional<std::uint32_t> small_number(const Json& value, std::uint32_t largest) {
    const auto number = whole_number(value, largest);
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

// The payload of one word, or none when its shape is wrong.
template <class Word>
std::optional<Value> read_value(const WordEntry<Word>& entry, const Json& json) {
    // Worked out once for the three array kinds; json[0] and json[1] are read only after it has
    // held, since indexing past the end of a const array is undefined.
    const bool pair = json.is_array() && json.size() == 2;
    switch (entry.kind) {
        case None:
            // Whatever value is given is wrong here, even null: {"ready":null} is refused, and
            // read_worded turns the empty result into "is written as a word alone".
            return std::nullopt;
        case Boolean:
            if (json.is_boolean()) return Value(json.get<bool>());
            return std::nullopt;
        case Text:
            if (json.is_string()) return Value(json.get<std::string>());
            return std::nullopt;
        case Number:
            if (const auto number = small_number(json, entry.largest)) return Value(*number);
            return std::nullopt;
        case TwoTexts:
            if (pair && json[0].is_string() && json[1].is_string())
                return Value(TextPair{json[0].get<std::string>(), json[1].get<std::string>()});
            return std::nullopt;
        case IndexAndText:
            if (!pair || !json[1].is_string()) return std::nullopt;
            if (const auto index = small_number(json[0], k_any))
                return Value(IndexedText{*index, json[1].get<std::string>()});
            return std::nullopt;
        case IndexAndNumber:
            if (!pair) return std::nullopt;
            if (const auto index = small_number(json[0], k_any)) {
                if (const auto number = small_number(json[1], entry.largest))
                    return Value(IndexedNumber{*index, *number});
            }
            return std::nullopt;
    }
    return std::nullopt;
}

template <class Word, std::size_t N>
const WordEntry<Word>* find_word(const std::array<WordEntry<Word>, N>& table, std::string_view name) {
    for (const WordEntry<Word>& entry : table)
        if (entry.name == name) return &entry;
    return nullptr;
}

// Both members look into the Json that was split, which must outlive this struct; the callers keep
// it until they have built their result.
struct Worded {
    std::string_view name;
    const Json* value = nullptr;  // none for a word alone
};

// A JSON string, or an object with exactly one key.
Result<Worded> split_word(const Json& json, std::string_view what) {
    // get_ref gives the string inside json; get would return a temporary copy and leave name
    // dangling.
    if (json.is_string()) return Worded{json.get_ref<const std::string&>(), nullptr};
    if (!json.is_object()) return fail(std::string(what) + " is " + std::string(json_kind_name(json)) +
                                       ", not a word or an object with one key");
    // Tested before begin() is dereferenced, so an empty object is answered with "has 0 keys".
    if (json.size() != 1) return fail(std::string(what) + " has " + std::to_string(json.size()) +
                                      " keys; it has one, the word");
    return Worded{json.begin().key(), &json.begin().value()};
}

// A word with its payload checked against the table.
template <class Word, std::size_t N>
Result<std::pair<Word, Value>> read_worded(const std::array<WordEntry<Word>, N>& table, const Json& json,
                                           std::string_view what) {
    auto worded = split_word(json, what);
    if (!worded) return std::unexpected(worded.error());
    const WordEntry<Word>* entry = find_word(table, worded->name);
    if (!entry) return fail("unknown " + std::string(what) + " " + quoted(worded->name));
    // A word alone is right only for the kind None. A bare "use-model" is refused with the reason
    // that it needs a text.
    if (!worded->value) {
        if (entry->kind == None) return std::pair{entry->word, Value{}};
        return fail(quoted(entry->name) + " needs " + needs(*entry));
    }
    if (auto value = read_value(*entry, *worded->value)) return std::pair{entry->word, std::move(*value)};
    // Reached when read_value gave nothing. None has a sentence of its own because the one below
    // would come out as "ready" needs no value, not null.
    if (entry->kind == None) return fail(quoted(entry->name) + " is written as a word alone");
    // For {"step":5} inside "google" this gives: "step" needs a whole number from 0 to 3, not 5.
    return fail(quoted(entry->name) + " needs " + needs(*entry) + ", not " + described(*worded->value));
}

}  // namespace

// The three spans view constant tables in enum order, so they stay valid for the whole run.
std::span<const WordEntry<CommandWord>> command_words() { return k_commands; }
std::span<const WordEntry<SettingWord>> setting_words() { return k_settings; }
std::span<const WordEntry<GoogleWord>> google_words() { return k_google; }

// Works from the inside out: the payload is written first, then wrapped in the command's word. A
// Set with AddAction and no value becomes "add-action" and then {"set":"add-action"}; RemoveAction
// with 2 becomes {"set":{"remove-action":2}}.
std::string command_text(const WindowCommand& command) {
    struct Writer {
        Json operator()(const Value& value) const { return value_json(value); }
        Json operator()(const SettingChange& change) const { return change_json(change); }
        Json operator()(const GoogleStep& step) const { return step_json(step); }
    };
    return link_json_text(word_json(k_commands, command.word, std::visit(Writer{}, command.payload)));
}

Result<WindowCommand> read_window_command(std::string_view line) {
    auto json = parse_link_json(line);
    if (!json) return std::unexpected(json.error());
    // Split ahead of the table lookup so that "set" and "google" can be caught: their values are
    // words of other tables, which read_value could not check. worded points into *json, which
    // stays alive to the end of the function.
    auto worded = split_word(*json, "a window command");
    if (!worded) return std::unexpected(worded.error());
    if (worded->value && worded->name == "set") {
        auto change = read_worded(k_settings, *worded->value, "setting");
        if (!change) return std::unexpected(wrap_phrase(change.error(), "\"set\""));
        return WindowCommand{CommandWord::Set, SettingChange{change->first, std::move(change->second)}};
    }
    if (worded->value && worded->name == "google") {
        auto step = read_worded(k_google, *worded->value, "Google step");
        if (!step) return std::unexpected(wrap_phrase(step.error(), "\"google\""));
        return WindowCommand{CommandWord::Google, GoogleStep{step->first, std::move(step->second)}};
    }
    // Splits the same JSON again; its shape has passed above, so what can fail here is an unknown
    // word or a wrong payload.
    auto command = read_worded(k_commands, *json, "window command");
    if (!command) return std::unexpected(command.error());
    // The table lists both words with None, so read_worded accepts them bare. With a value they
    // have already returned above, so what arrives here is "set" or "google" alone, without the
    // change or step to carry out.
    if (command->first == CommandWord::Set || command->first == CommandWord::Google)
        return fail(quoted(k_commands[static_cast<std::size_t>(command->first)].name) + " needs a value");
    return WindowCommand{command->first, std::move(command->second)};
}

}  // namespace orlato::window
