#pragma once
// The user's settings and their plain-text file, settings.ini: the values with
// their defaults, the line reader and writer, the rules of the dictionary and
// snippet lists, and loading and saving with a safe replacement of the file.
//
// Everything here is a pure function of its inputs except load_settings_from
// and save_settings_to, which touch the file system. Any thread; a Settings
// value is a snapshot that callers copy freely.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/hotkey.h"

namespace orlato {

// The numbers are the order in which the values are stored in memory. Each
// value has its row in k_speech_providers (speech_providers.h), which says
// everything else about it.
enum class Provider { GoogleCloud = 0, Gemini = 1, Local = 2, OrlatoPro = 3 };
// How a dictation's text is tidied by the text model before it is used, as
// settings.ini chooses it and as a dictation carries it; Plain leaves it as heard.
enum class Cleanup { Plain = 0, Clean = 1, Prompt = 2, Email = 3 };
// What is done with the output of an action's program.
enum class ActionThen { Nothing = 0, Type = 1, Copy = 2 };

// Windows virtual-key codes of the default hotkeys.
inline constexpr std::uint16_t k_key_f1 = 0x70;
inline constexpr std::uint16_t k_key_f2 = 0x71;

inline constexpr std::string_view k_default_search_url = "https://www.google.com/search?q=%s";
inline constexpr std::string_view k_default_language = "en-US";
inline constexpr std::uint32_t k_default_stop_after_silence = 30;
inline constexpr std::uint32_t k_default_action_timeout = 30;

inline constexpr std::size_t k_max_word_characters = 60;
inline constexpr std::size_t k_max_sounds_like_characters = 120;
inline constexpr std::size_t k_max_words = 200;
inline constexpr std::size_t k_max_trigger_characters = 60;
inline constexpr std::size_t k_max_snippet_text_characters = 1000;
inline constexpr std::size_t k_max_snippets = 100;
inline constexpr std::size_t k_max_actions = 8;

// A word or name the recognizer should know, and what it sounds like (several
// spellings separated by commas; may be empty).
struct DictionaryWord {
    std::string word;
    std::string sounds_like;
    bool operator==(const DictionaryWord&) const = default;
};

// A short spoken phrase and the text typed for it (which may hold line feeds).
struct Snippet {
    std::string trigger;
    std::string text;
    bool operator==(const Snippet&) const = default;
};

// A program run with the dictated text.
struct Action {
    std::string name;
    std::optional<Hotkey> hotkey;
    ActionThen then = ActionThen::Nothing;
    Cleanup cleanup = Cleanup::Plain;
    std::uint32_t timeout = k_default_action_timeout;  // seconds; 0 means no limit
    std::string program;
    std::string arguments;
    bool operator==(const Action&) const = default;
};

// One member per key of the file, named as the key. The member initializers
// are the defaults.
struct Settings {
    Hotkey hotkey{k_key_f1};
    std::optional<Hotkey> hotkey_enter = Hotkey{k_key_f2};
    std::optional<Hotkey> hotkey_memo;
    std::vector<std::string> languages{std::string(k_default_language)};
    bool autostart = true;
    bool ready_sound = true;
    Provider provider = Provider::GoogleCloud;
    std::string model;
    std::optional<std::string> project_id;
    std::string location;
    bool graphics_card = true;
    bool api_enabled = true;
    std::string memo_dir;
    bool memo_to_clipboard = true;
    bool check_updates = true;
    std::optional<Hotkey> hotkey_search;
    std::string search_url{k_default_search_url};
    std::string microphone;
    std::string last_local_model;
    bool stop_sound = true;
    std::uint32_t stop_after_silence = k_default_stop_after_silence;  // minutes
    bool live_typing = true;
    std::optional<Hotkey> hotkey_command;
    Cleanup cleanup = Cleanup::Plain;
    Cleanup cleanup_enter = Cleanup::Plain;
    std::string text_model;
    bool api_transcript = false;
    bool keep_window = true;
    bool spoken_formatting = true;
    std::vector<DictionaryWord> words;
    std::vector<Snippet> snippets;
    std::vector<Action> actions;
    bool first_run = false;
    std::uint32_t local_dictations = 0;
    // Lines with keys this program does not know, in file order, written back
    // at the end of the file so that hand edits and newer versions' keys survive.
    std::vector<std::pair<std::string, std::string>> unknown;

    bool operator==(const Settings&) const = default;
};

Settings default_settings();

// The names used in the file (a provider's is its row's settings_word).
std::string_view provider_name(Provider provider);
std::string_view cleanup_name(Cleanup cleanup);
std::string_view action_then_name(ActionThen then);
// Exact (case-sensitive) matches of those names.
std::optional<Provider> parse_provider(std::string_view name);
std::optional<Cleanup> parse_cleanup(std::string_view name);
std::optional<ActionThen> parse_action_then(std::string_view name);

// True for an address template the reader accepts for search_url: "https://"
// or "http://", then a non-empty rest that does not begin with '/', and only
// printable ASCII other than the characters that are never valid in an address.
bool is_usable_search_url(std::string_view url);

// A value of the file that could not be read, and what was used instead.
struct SettingsProblem {
    std::size_t line = 0;  // counted from 1
    std::string key;
    std::string value;    // as written, cut to k_quoted_value_bytes
    std::string reason;   // "is not a key combination", "has no program"
    std::string outcome;  // "F1 is used", "the line is skipped"

    // "settings.ini line 4: hotkey = banana is not a key combination; F1 is
    // used" (without " = " and the value when the value is empty).
    std::string text() const;
    bool operator==(const SettingsProblem&) const = default;
};

// The problems of one version of the file.
struct SettingsReport {
    std::vector<SettingsProblem> problems;
    // The index in `problems` of the provider line in force when it could
    // not be read (the local engine is used instead).
    std::optional<std::size_t> unreadable_provider;
    // Tells versions of the file apart: equal for equal texts, and in
    // practice different for different ones. Not kept across runs.
    std::uint64_t version = 0;

    // The problem of the provider in force, or null.
    const SettingsProblem* provider_problem() const;
};

// What reading one version of the file gave.
struct SettingsRead {
    Settings settings;
    SettingsReport report;
};

// Where a provider that cannot be read leads. Never to a provider on the
// network: a typo must not send the user's audio to a server. It is the
// local engine, with the model the file names when that is a local model,
// else `local_model` (the model a first start would pick; may be empty).
struct ReadFallbacks {
    std::string local_model;
    std::function<bool(std::string_view id)> is_local_model;
};

// The line reader: starts from the defaults and applies each line in turn. A
// bad value leaves the key as it was (the provider: see ReadFallbacks) and is
// listed among the problems; nothing is ever refused as a whole.
SettingsRead read_settings(std::string_view text, const ReadFallbacks& fallbacks = {});
// read_settings(text).settings.
Settings parse_settings(std::string_view text);
// The writer: the whole file text, a line feed after each line.
std::string format_settings(const Settings& settings);

// The outcome of adding to the dictionary or the snippets.
enum class ListOutcome {
    Added,
    Replaced,               // an entry with the same word or trigger was overwritten in place
    RefusedEmptyOrTooLong,  // a value is empty after cleaning, too long, or a trigger has no word
    RefusedFull,
};

// Cleans the word and sounds-like, then adds or replaces (letter case ignored).
ListOutcome add_word(std::vector<DictionaryWord>& list, std::string_view word, std::string_view sounds_like);
// Cleans the trigger and text, then adds or replaces (same words in the trigger).
ListOutcome add_snippet(std::vector<Snippet>& list, std::string_view trigger, std::string_view text);

// How a first start (no settings file yet) picks the dictation languages.
struct FirstStart {
    // The user's display languages (already read and accepted); asked only on
    // a first start, and never in the separate copy named "tests".
    std::function<std::vector<std::string>()> display_languages;
    // The instance name of this process, when it is a separate copy.
    std::optional<std::string> instance_name;
};

inline constexpr std::string_view k_settings_file_name = "settings.ini";

// The data folder joined with settings.ini; nothing without a data folder.
std::optional<std::filesystem::path> settings_path_in(const std::optional<std::filesystem::path>& data_folder);

// Never fails: without a path, the defaults; a missing file (or folder), a
// first start; a file that cannot be read or is not UTF-8, the defaults.
// Only a file that was read can have problems.
SettingsRead load_settings_from(const std::optional<std::filesystem::path>& path, const FirstStart& first_start,
                                const ReadFallbacks& fallbacks = {});

// Reads the file again while the program runs, after another program changed
// it. Unlike load_settings_from, a file that is missing, cannot be read or is
// not UTF-8 is an error ("reading <path>: <reason>", "<path> is not UTF-8
// text"), so that the caller keeps the settings in force.
Result<SettingsRead> reread_settings_from(const std::filesystem::path& path, const ReadFallbacks& fallbacks = {});

// Writes the file through a temporary sibling so that a failure or a crash
// leaves the old file whole. Errors: "saving <path>: <reason>", or
// "APPDATA is not set" without a path.
Status save_settings_to(const std::optional<std::filesystem::path>& path, const Settings& settings);

}  // namespace orlato
