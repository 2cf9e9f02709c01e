/*
 * Builds the widgets of a settings page and the commands they carry, and finds widgets again by
 * id. The builders stack on one another: node sets kind, label and id, container adds children,
 * and the others fill in just the fields their kind uses, leaving the rest at their defaults.
 * Commands are made ready to send at build time; where the user types the value, TextCommand keeps
 * a template and its with puts the text in later. The functions share no state.
 */
#include "core/window/widget_tree.h"

#include <utility>

namespace orlato::window {

namespace {

// Only a plain text or an indexed text has a slot; with another kind of value the text is dropped
// and the value stays as it is. A template must therefore start with an empty std::string or an
// IndexedText, not with an empty Value.
void put_text(Value& value, std::string text) {
    if (auto* plain = std::get_if<std::string>(&value)) {
        *plain = std::move(text);
    } else if (auto* indexed = std::get_if<IndexedText>(&value)) {
        indexed->text = std::move(text);
    }
}

}  // namespace

WindowCommand TextCommand::with(std::string text) const {
    // Works on a copy, so the same template serves each new text the user commits.
    WindowCommand filled = pattern;
    std::visit(
        [&](auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            // Value is itself a variant, so it is told apart by type; the other payloads keep
            // theirs in a member named value. decay_t strips the reference that auto& adds,
            // without which the test would fail.
            if constexpr (std::is_same_v<T, Value>) {
                put_text(payload, std::move(text));
            } else {
                put_text(payload.value, std::move(text));
            }
        },
        filled.payload);
    return filled;
}

WindowCommand command(CommandWord word, Value value) { return {word, std::move(value)}; }

WindowCommand set(SettingWord word, Value value) {
    return {CommandWord::Set, SettingChange{word, std::move(value)}};
}

WindowCommand google(GoogleWord word, Value value) {
    return {CommandWord::Google, GoogleStep{word, std::move(value)}};
}

Widget node(WidgetKind kind, std::string label, std::string id) {
    Widget w;
    w.kind = kind;
    w.id = std::move(id);
    w.label = std::move(label);
    return w;
}

Widget text_widget(std::string label, std::string id) { return node(WidgetKind::Text, std::move(label), std::move(id)); }

Widget heading(std::string label, std::string id) {
    return node(WidgetKind::Heading, std::move(label), std::move(id));
}

Widget container(WidgetKind kind, std::string label, std::vector<Widget> children, std::string id) {
    Widget w = node(kind, std::move(label), std::move(id));
    w.children = std::move(children);
    return w;
}

Widget section(std::string title, std::vector<Widget> rows, std::string id) {
    return container(WidgetKind::Section, std::move(title), std::move(rows), std::move(id));
}

Widget group(std::string title, std::vector<Widget> rows, std::string id) {
    return container(WidgetKind::Group, std::move(title), std::move(rows), std::move(id));
}

Widget row(std::string label, std::string description, std::vector<Widget> controls, std::string id) {
    Widget w = container(WidgetKind::Row, std::move(label), std::move(controls), std::move(id));
    w.description = std::move(description);
    return w;
}

Widget button(std::string label, std::vector<WidgetAction> actions, std::string id) {
    Widget w = node(WidgetKind::Button, std::move(label), std::move(id));
    w.actions = std::move(actions);
    return w;
}

Widget link(std::string label, std::string address, std::string id) {
    Widget w = node(WidgetKind::Link, std::move(label), std::move(id));
    // Copied here because the next line moves the address away; swapping the two would leave this
    // text to a moved-from string.
    w.text = address;
    w.actions = {command(CommandWord::OpenLink, std::move(address))};
    return w;
}

Widget switch_for(std::string label, std::string description, SettingWord setting, bool on, std::string id) {
    Widget w = node(WidgetKind::Switch, std::move(label), std::move(id));
    w.description = std::move(description);
    w.on = on;
    w.on_command = set(setting, true);
    w.off_command = set(setting, false);
    return w;
}

Widget text_field(std::string label, std::string text, TextCommand commit, std::string id) {
    Widget w = node(WidgetKind::TextField, std::move(label), std::move(id));
    w.text = std::move(text);
    w.commit = std::move(commit);
    return w;
}

// With an action the text goes out beside its index: action 2 and the keys "F9" under ActionHotkey
// are written as {"set":{"action-hotkey":[2,"F9"]}}. Without one the bare text is sent, as in
// {"set":{"hotkey":"F9"}}. The setting must be of the matching kind, since read_window_command
// refuses the other shape.
Widget key_field(std::string label, std::string key, std::string_view none_text, SettingWord setting,
                 std::optional<std::uint32_t> action, std::string id) {
    // While the field has the focus the host's own hotkeys must not fire,
    // or pressing the current dictation key to keep it would start one.
    Widget w = text_field(std::move(label), std::move(key),
                          TextCommand{action ? set(setting, IndexedText{*action, {}}) : set(setting, std::string{})},
                          std::move(id));
    w.kind = WidgetKind::KeyField;
    w.placeholder = std::string(none_text);
    w.on_focus = {command(CommandWord::CapturingHotkey, true)};
    w.on_blur = {command(CommandWord::CapturingHotkey, false)};
    return w;
}

Widget input_field(std::string label, std::string text, InputSlot input, std::string id) {
    Widget w = node(WidgetKind::TextField, std::move(label), std::move(id));
    w.text = std::move(text);
    w.input = input;
    return w;
}

Widget choice(std::string label, std::vector<ChoiceOption> options, std::optional<std::size_t> chosen,
              std::string id) {
    Widget w = node(WidgetKind::Choice, std::move(label), std::move(id));
    w.options = std::move(options);
    w.chosen = chosen;
    return w;
}

Widget progress_bar(Progress progress, std::string id) {
    Widget w = node(WidgetKind::ProgressBar, {}, std::move(id));
    w.progress = progress;
    return w;
}

// The root is tested before its children. The pointer leads into the given tree and lasts only as
// long as that tree is neither changed nor destroyed. An empty id matches the first widget that
// has none.
const Widget* find_widget(const Widget& root, std::string_view id) {
    if (root.id == id) return &root;
    for (const Widget& child : root.children) {
        if (const Widget* found = find_widget(child, id)) return found;
    }
    return nullptr;
}

}  // namespace orlato::window
