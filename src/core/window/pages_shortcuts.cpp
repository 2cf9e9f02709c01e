// The Shortcuts page: the keys of dictation, search, memos and editing, the
// search address, the memo folder and the user's actions.

#include <array>

#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// Limits only the Add button in actions_section; a longer stored list is still shown in full.
constexpr std::size_t k_most_actions = 8;
// A stored address equal to this one is shown as Google in search_with, although choosing Google
// there stores an empty string.
constexpr std::string_view k_google_search = "https://www.google.com/search?q=%s";

// The views own no text, so entries must point at strings that last as long as the table, as
// literals do.
struct SearchSite {
    std::string_view name;
    std::string_view address;  // empty: the default, Google
};

// The order here is the order of the options. A new site needs the count in the type raised as
// well.
constexpr std::array<SearchSite, 4> k_search_sites = {{
    {"Google", ""},
    {"DuckDuckGo", "https://duckduckgo.com/?q=%s"},
    {"Bing", "https://www.bing.com/search?q=%s"},
    {"Ecosia", "https://www.ecosia.org/search?q=%s"},
}};

// "duckduckgo.com" from "https://duckduckgo.com/?q=%s".
std::string site_name(std::string_view address) {
    // Without "://" nothing is removed, so an address typed without a scheme is still read from
    // its start.
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
        address.remove_prefix(scheme + 3);
    if (address.starts_with("www.")) address.remove_prefix(4);
    // When none of the three characters occurs, find_first_of gives npos and substr keeps the
    // whole rest.
    return std::string(address.substr(0, address.find_first_of("/?#")));
}

// Offers the known sites and, if the stored address is none of them, that address as an extra
// option, so the current setting is always among the choices.
Widget search_with(const std::string& url) {
    std::vector<ChoiceOption> options;
    std::optional<std::size_t> chosen;
    for (const SearchSite& site : k_search_sites) {
        // options.size() before the push is the index of the option about to be added, so this
        // line must stay above push_back. For Bing, two options are already in the list and chosen
        // becomes 2.
        if (url == site.address || (site.address.empty() && url == k_google_search)) chosen = options.size();
        options.push_back({std::string(site.name), set(SettingWord::SearchUrl, std::string(site.address))});
    }
    if (!chosen) {
        // The extra option comes after the four sites and gets index 4. Picking it stores the same
        // address again, so nothing is lost.
        chosen = options.size();
        options.push_back({site_name(url), set(SettingWord::SearchUrl, url)});
    }
    return row("Search with", {}, {choice("Search with", std::move(options), chosen, "search-with")});
}

// The id goes to the key field, not to the row around it. The nullopt stands where action_block
// passes an action's number, since these keys belong to no action.
Widget key_row(std::string label, std::string description, const std::string& key, SettingWord setting,
               std::string id) {
    return row(std::move(label), std::move(description), {key_field("Key", key, "Not set", setting, std::nullopt, id)});
}

Widget memo_folder(const SettingsView& s) {
    std::vector<Widget> controls = {button("Open folder", {command(CommandWord::OpenMemoDir)}, "memo-dir-open"),
                                    button("Browse", {command(CommandWord::BrowseMemoDir)}, "memo-dir-browse")};
    // An empty memo_dir means the default folder, so the button back to it appears only when
    // another one is set, and works by storing an empty string.
    if (!s.memo_dir.empty())
        controls.push_back(
            button("Use the default folder", {set(SettingWord::MemoDir, std::string{})}, "memo-dir-default"));
    Widget r = row("Save memos in", {}, std::move(controls), "memo-dir");
    r.text = s.memo_dir.empty() ? "The default folder" : s.memo_dir;
    return r;
}

// N is deduced from labels alone when values is a braced list. A list that is too long does not
// compile, but one that is too short is filled up with zeros, so keep the two the same length.
template <std::size_t N>
Widget number_choice(std::string label, const std::array<std::string_view, N>& labels,
                     const std::array<std::uint32_t, N>& values, SettingWord setting, std::uint32_t index,
                     std::uint32_t stored, std::string id) {
    std::vector<ChoiceOption> options;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < N; ++i) {
        // Compares the stored value, not its position: a stored 60 among 10, 30, 60, 300 and 0
        // gives index 2.
        if (values[i] == stored) chosen = i;
        options.push_back({std::string(labels[i]), set(setting, IndexedNumber{index, values[i]})});
    }
    // A stored value outside the list is added as an extra option and chosen. A timeout of 45 is
    // shown as "45 seconds" at index 5, after the five fixed limits.
    if (!chosen) {
        chosen = options.size();
        options.push_back({std::to_string(stored) + " seconds", set(setting, IndexedNumber{index, stored})});
    }
    return choice(std::move(label), std::move(options), chosen, std::move(id));
}

// Adds the action's position to the stem, as in "action-key-2", because every action block repeats
// the same fields and their ids must differ.
std::string field_id(std::string_view stem, std::uint32_t n) { return std::string(stem) + "-" + std::to_string(n); }

// Pairs the setting with the action's position, so a text change names the action it belongs to.
// The text itself starts empty.
TextCommand action_text(SettingWord setting, std::uint32_t n) { return {set(setting, IndexedText{n, {}})}; }

// n is the action's position in the settings, counted from 0, and every command and id in the
// block is built from it. They follow the position rather than the action, so the blocks must be
// built again when the list changes.
Widget action_block(const Action& a, std::uint32_t n) {
    // These labels pair by position with the values given to number_choice below, so a label that
    // is inserted or moved needs the same change there.
    constexpr std::array<std::string_view, 4> cleanups = {"As said", "Clean", "Coding prompt", "Email"};
    constexpr std::array<std::string_view, 3> thens = {"Nothing", "Type it", "Copy it"};
    // Paired with 10, 30, 60, 300 and 0 seconds, so "No limit" is stored as 0.
    constexpr std::array<std::string_view, 5> limits = {"10 seconds", "30 seconds", "1 minute", "5 minutes",
                                                        "No limit"};
    Widget program = text_field("Program", a.program, action_text(SettingWord::ActionProgram, n),
                                field_id("action-program", n));
    program.description = "A name such as powershell.exe, or the whole path to a program";
    Widget arguments = text_field("Arguments", a.arguments, action_text(SettingWord::ActionArguments, n),
                                  field_id("action-arguments", n));
    arguments.description = "Put {text} where what you said goes, apart from other text";
    // The heading, the Name field and the Remove button all show a.name, so all three change with
    // it at the next build of the page.
    Widget block = group(
        a.name,
        {text_field("Name", a.name, action_text(SettingWord::ActionName, n), field_id("action-name", n)),
         key_field("Key", a.hotkey, "No key", SettingWord::ActionHotkey, n, field_id("action-key", n)),
         std::move(program), std::move(arguments),
         number_choice("Before it is handed over", cleanups, {0, 1, 2, 3}, SettingWord::ActionCleanup, n, a.cleanup,
                       field_id("action-cleanup", n)),
         number_choice("With what the program writes", thens, {0, 1, 2}, SettingWord::ActionThen, n, a.then,
                       field_id("action-then", n)),
         number_choice("Stop it after", limits, {10, 30, 60, 300, 0}, SettingWord::ActionTimeout, n, a.timeout,
                       field_id("action-timeout", n)),
         row("Try it", "Runs it with a sample sentence",
             {button("Test", {command(CommandWord::TestAction, n)}, field_id("action", n))}),
         button("Remove " + a.name, {set(SettingWord::RemoveAction, n)}, field_id("action-remove", n))},
        field_id("action-block", n));
    return block;
}

Widget actions_section(const SettingsView& s) {
    Widget actions = section("Your actions", {}, "actions");
    for (std::size_t n = 0; n < s.actions.size(); ++n)
        actions.children.push_back(action_block(s.actions[n], static_cast<std::uint32_t>(n)));
    // With seven actions Add is on, with eight it is off. The comparison is >= so that a longer
    // list also counts as full.
    const bool full = s.actions.size() >= k_most_actions;
    Widget add = button("Add", {set(SettingWord::AddAction, {})}, "action-add");
    add.enabled = !full;
    // The row stays when the list is full, and its description then says why the button is off.
    actions.children.push_back(row("Add an action",
                                   full ? "There is no room for more. Remove one to add another."
                                        : "Run a program or a script with what you say",
                                   {std::move(add)}));
    actions.children.push_back(text_widget(
        "A program gets what you said on its standard input, in the variable ORLATO_TEXT, and in place of {text} in "
        "its arguments. A new action starts as an example that adds what you say to Notes.txt in your user folder."));
    return actions;
}

}  // namespace

Widget shortcuts_page(const PageContext& c) {
    const SettingsView& s = c.state.settings;
    Widget page = page_content("Shortcuts", {});
    // This field and the "Search with" choice both change SearchUrl, so either one alters what the
    // other shows when the page is next built.
    Widget search_url = text_field("Search address", s.search_url, {set(SettingWord::SearchUrl, std::string{})},
                                   "search-url");
    Widget search_row = row("Search address", "Put %s where your words go, or leave it empty to search with Google",
                            {std::move(search_url)});
    Widget edit = key_row("Edit the selected text", "Select text, hold the key and say what to change",
                          s.hotkey_command, SettingWord::HotkeyCommand, "hotkey-command");
    // Added to the row's own children, so the note appears with the key field and moves with the
    // row into its section.
    edit.children.push_back(text_widget("The model that edits is chosen on the Cleanup page"));
    // Replaces the empty list the page started with. The rows prepared above are moved from here
    // on, so code added after this must not use them.
    page.children = {
        section("Dictation",
                {key_row("Dictate", "Types what you say wherever the cursor is", s.hotkey, SettingWord::Hotkey, "hotkey"),
                 key_row("Dictate, then press Enter", "Presses Enter when you finish, to send a message",
                         s.hotkey_enter, SettingWord::HotkeyEnter, "hotkey-enter"),
                 text_widget("Tap a key to start and again to stop, or hold it while you speak.")}),
        section("Web search",
                {key_row("Dictate, then search the web", "Opens a search for what you said in your browser",
                         s.hotkey_search, SettingWord::HotkeySearch, "hotkey-search"),
                 std::move(search_row), search_with(s.search_url)}),
        section("Voice memos",
                {key_row("Record a voice memo", "Saves what you say as an MP3 file", s.hotkey_memo,
                         SettingWord::HotkeyMemo, "hotkey-memo"),
                 switch_for("Copy each memo to the clipboard",
                            "Paste a new memo straight into a chat, an email or a folder", SettingWord::MemoToClipboard,
                            s.memo_to_clipboard, "memo-to-clipboard"),
                 memo_folder(s)}),
        section("Edit by voice", {std::move(edit)}),
        actions_section(s),
    };
    return page;
}

}  // namespace orlato::window
