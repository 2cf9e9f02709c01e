#pragma once
// A settings page as plain data: a tree of widgets, each with what it shows
// and what it sends when used. The pages (settings_pages.h) build it from
// the last WindowState; the window's stage, GTK on Linux and Direct2D on
// Windows, lays it out and runs its actions without knowing any page: a
// control carries its commands ready to send, and a control whose value the
// user makes (a switch, a typed text) carries the command to fill in.
// Plain data; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/settings/settings_pages.h"
#include "core/window/window_command.h"
#include "core/window/window_state.h"

namespace orlato::window {

enum class WidgetKind : std::uint8_t {
    Page,        // the root: its children are drawn top to bottom
    SideList,    // the navigation entries beside the page
    StatusLine,  // label: the state; text: where the model runs
    NoticeBar,   // label: the notice; tone; its one child is "Dismiss"
    Heading,     // a title within the page
    Section,     // a titled card of rows
    Group,       // rows under a small title, within a section
    Row,         // label and description on the left, controls on the right
    ListRow,     // one entry of a list (a model, a word, a file)
    Text,        // static text; tone Error draws it in the error colour
    Link,
    Button,
    Switch,
    Choice,
    TextField,
    KeyField,
    ProgressBar,
    NavEntry,
};

// What a key field shows while it has the focus and waits for the keys.
inline constexpr std::string_view k_key_field_waiting = "Press a key";

// The page's transient text a field edits: the stage writes what is typed
// there and builds the page again, so buttons that send several fields at
// once (a word and its sound-alike) carry the texts typed so far.
enum class InputSlot : std::uint8_t {
    None, LanguageSearch, Word, WordSoundsLike, SnippetTrigger, SnippetText, ModelSource, Practice,
};

// The steps a page shows in turn without the host knowing of them.
enum class PageStep : std::uint8_t { First, TryOut };

struct ShowPage {
    SettingsPage page = SettingsPage::Settings;
    PageStep step = PageStep::First;
    bool operator==(const ShowPage&) const = default;
};
struct CloseWindow {
    bool operator==(const CloseWindow&) const = default;
};
struct CopyText {
    std::string text;
    bool operator==(const CopyText&) const = default;
};

// The clipboard's text into the text field with this id.
struct PasteInto {
    std::string id;
    bool operator==(const PasteInto&) const = default;
};

// What a click on a button, link, list row or navigation entry does, in
// order: commands go to the host, the rest the window does itself.
using WidgetAction = std::variant<WindowCommand, ShowPage, CloseWindow, CopyText, PasteInto>;

// A command that carries what the user typed: `with` puts the text in the
// template's text slot (a plain text, the text of an indexed text, or either
// inside a setting change or a Google step).
struct TextCommand {
    WindowCommand pattern;
    WindowCommand with(std::string text) const;
    bool operator==(const TextCommand&) const = default;
};

struct ChoiceOption {
    std::string label;
    WindowCommand command;  // sent when this option is picked
    bool operator==(const ChoiceOption&) const = default;
};

struct Widget {
    WidgetKind kind = WidgetKind::Text;
    std::string id;  // the accessible id; empty where a row needs none
    std::string label;
    std::string description;
    // A field's text, a key field's key text, a status line's place, a text
    // field's hint.
    std::string text;
    std::string placeholder;
    bool enabled = true;
    NoticeTone tone = NoticeTone::Info;
    // Switch.
    bool on = false;
    std::optional<WindowCommand> on_command;
    std::optional<WindowCommand> off_command;
    // Choice: what it offers and which one shows, if any.
    std::vector<ChoiceOption> options;
    std::optional<std::size_t> chosen;
    // Text and key fields: sent with the text on Enter, on losing the focus
    // or, for a key field, on a new combination, when it differs from `text`.
    std::optional<TextCommand> commit;
    // Text fields that only feed the page's transient data, without commit.
    InputSlot input = InputSlot::None;
    // Key fields: sent on taking and on losing the keyboard focus. The page
    // root: `on_focus` is sent once when a window opens on the page.
    std::vector<WidgetAction> on_focus;
    std::vector<WidgetAction> on_blur;
    // Buttons, links, list rows, navigation entries.
    std::vector<WidgetAction> actions;
    // Progress bar; a total of 0 means "not known yet".
    Progress progress;
    // Navigation entry: the entry of the page shown; list row: the one chosen.
    bool selected = false;
    std::vector<Widget> children;
    bool operator==(const Widget&) const = default;
};

// Building blocks the pages share.
Widget node(WidgetKind kind, std::string label, std::string id = {});
Widget container(WidgetKind kind, std::string label, std::vector<Widget> children, std::string id = {});
Widget text_widget(std::string label, std::string id = {});
Widget heading(std::string label, std::string id = {});
Widget section(std::string title, std::vector<Widget> rows, std::string id = {});
Widget group(std::string title, std::vector<Widget> rows, std::string id = {});
Widget row(std::string label, std::string description, std::vector<Widget> controls, std::string id = {});
Widget button(std::string label, std::vector<WidgetAction> actions, std::string id = {});
Widget link(std::string label, std::string address, std::string id = {});
Widget switch_for(std::string label, std::string description, SettingWord setting, bool on, std::string id = {});
Widget text_field(std::string label, std::string text, TextCommand commit, std::string id = {});
Widget key_field(std::string label, std::string key, std::string_view none_text, SettingWord setting,
                 std::optional<std::uint32_t> action, std::string id);
Widget input_field(std::string label, std::string text, InputSlot input, std::string id);
Widget progress_bar(Progress progress, std::string id = {});
Widget choice(std::string label, std::vector<ChoiceOption> options, std::optional<std::size_t> chosen,
              std::string id = {});

WindowCommand command(CommandWord word, Value value = {});
WindowCommand set(SettingWord word, Value value);
WindowCommand google(GoogleWord word, Value value = {});

// The first widget with this id, depth first; null when none has it.
const Widget* find_widget(const Widget& root, std::string_view id);

}  // namespace orlato::window
