#pragma once
// What the settings window's process sends its host: one command a line, each
// a JSON string (a command without a payload) or an object with the command's
// word as its single key and the payload as its value. The window process
// writes them (`command_text`); the host reads them back
// (`read_window_command`) and carries them out. Pure; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace orlato::window {

// The largest numbers of the small choices, shared with the state: cleanup
// styles 0 plain, 1 clean, 2 prompt, 3 email; an action's "then" 0 nothing,
// 1 type, 2 copy.
inline constexpr std::uint32_t k_last_cleanup_style = 3;
inline constexpr std::uint32_t k_last_action_then = 2;

// The shapes a payload takes on the wire. Numbers are whole and never
// negative; where a number names one of a few choices it has a largest value.
enum class ValueKind : std::uint8_t {
    None,         // no payload: the word alone, as a JSON string
    Boolean,
    Text,
    Number,       // 0 up to the entry's largest value
    TwoTexts,      // ["word", "sounds like"]
    IndexAndText,    // [index, "text"]
    IndexAndNumber,  // [index, number up to the entry's largest value]
};

struct TextPair {
    std::string first;
    std::string second;
    bool operator==(const TextPair&) const = default;
};

struct IndexedText {
    std::uint32_t index = 0;
    std::string text;
    bool operator==(const IndexedText&) const = default;
};

struct IndexedNumber {
    std::uint32_t index = 0;
    std::uint32_t number = 0;
    bool operator==(const IndexedNumber&) const = default;
};

// One payload; the alternative matches the word's ValueKind.
using Value = std::variant<std::monostate, bool, std::string, std::uint32_t, TextPair, IndexedText, IndexedNumber>;

// The numbering is the order: the window and the host are the same program,
// but a command's number is also what the host's log and tests name.
enum class CommandWord : std::uint8_t {
    Ready, Set, CapturingHotkey, UseModel, UseTextModel, InstallModel, CancelInstall, RemoveModel,
    FindModel, PickModelFile, AddModel, ClearFinder, Google, BrowseMemoDir, OpenMemoDir, OpenModelsDir,
    CheckForUpdates, ShowUpdate, InstallUpdate, CancelUpdate, OpenHub, DismissNotice, TestAction,
    OpenLink, ProSignIn, ProCancel, ProRefresh, ProShown, ProSignOut, WelcomeDone, Closed,
};

// The words of "set", in the order of the settings they change.
enum class SettingWord : std::uint8_t {
    Hotkey, HotkeyEnter, HotkeySearch, HotkeyMemo, HotkeyCommand, Cleanup, CleanupEnter, Microphone,
    Languages, Autostart, ReadySound, StopSound, LiveTyping, KeepWindow, StopAfterSilence, CheckUpdates,
    GraphicsCard, ApiEnabled, ApiTranscript, MemoDir, MemoToClipboard, SearchUrl, SpokenFormatting,
    AddWord, RemoveWord, AddSnippet, RemoveSnippet, AddAction, RemoveAction, ActionName, ActionHotkey,
    ActionProgram, ActionArguments, ActionThen, ActionCleanup, ActionTimeout,
};

// The steps of the Google set-up.
enum class GoogleWord : std::uint8_t {
    Open, Step, Key, Replace, Project, Location, PickKey, UseSignIn, Check, Finish, RemoveKey, Close,
};

// A word's name on the wire and the shape of its payload.
template <class Word>
struct WordEntry {
    Word word;
    std::string_view name;
    ValueKind kind;
    std::uint32_t largest = 0;  // for Number and IndexAndNumber
};

// Every word of each list, in its enum's order, so an entry is found by its
// number.
std::span<const WordEntry<CommandWord>> command_words();
std::span<const WordEntry<SettingWord>> setting_words();
std::span<const WordEntry<GoogleWord>> google_words();

struct SettingChange {
    SettingWord word = SettingWord::Hotkey;
    Value value;
    bool operator==(const SettingChange&) const = default;
};

struct GoogleStep {
    GoogleWord word = GoogleWord::Open;
    Value value;
    bool operator==(const GoogleStep&) const = default;
};

// "set" carries a SettingChange, "google" a GoogleStep, every other word a
// plain Value.
using Payload = std::variant<Value, SettingChange, GoogleStep>;

struct WindowCommand {
    CommandWord word = CommandWord::Ready;
    Payload payload;
    bool operator==(const WindowCommand&) const = default;
};

// The command as one line of compact JSON, without the line feed. Texts that
// are not UTF-8 have their bad bytes replaced, so the line always parses.
std::string command_text(const WindowCommand& command);

// One line from the window process, its line ending removed. A line that is
// not JSON, names an unknown word, or carries a payload of the wrong shape or
// out of range fails with a plain reason.
Result<WindowCommand> read_window_command(std::string_view line);

}  // namespace orlato::window
