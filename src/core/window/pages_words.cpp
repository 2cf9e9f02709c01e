// The Words, Cleanup and Advanced pages: the user's dictionary and
// snippets, the tidying of dictated text, and the local API.

#include <array>

#include "core/product_site.h"
#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// Takes the widget by value and hands it back, so a section can be built and described within a
// single return expression.
Widget with_description(Widget widget, std::string description) {
    widget.description = std::move(description);
    return widget;
}

// Gives dictionary words and snippets the same shape: a list row whose one child is its Remove
// button. The kind is set afterwards because row has no parameter for it.
Widget entry_row(std::string label, std::string description, Widget remove, std::string id) {
    Widget entry = row(std::move(label), std::move(description), {std::move(remove)}, std::move(id));
    entry.kind = WidgetKind::ListRow;
    return entry;
}

// The Add button carries the word pair as the input stands when the page is built, so the page has
// to be built again after typing for the button to send the new text.
Widget dictionary(const PageContext& c) {
    Widget add = button("Add the word", {set(SettingWord::AddWord, TextPair{c.input.word, c.input.word_sounds_like})},
                        "word-add");
    // Only the word is required. An empty sounds-like is a valid entry, and the list below then
    // leaves its description blank.
    add.enabled = !c.input.word.empty();
    Widget words = group("Your words", {}, "dictionary-words");
    const std::vector<DictionaryWord>& list = c.state.settings.dictionary;
    // The index serves the widget ids alone, and removal goes by the word itself. The second entry
    // gets word-entry-1 and word-remove-1, and moves to 0 once the first is gone, so an id names a
    // position and not a lasting word.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DictionaryWord& w = list[i];
        words.children.push_back(entry_row(
            w.word, w.sounds_like.empty() ? std::string{} : "Sounds like " + w.sounds_like,
            button("Remove " + w.word, {set(SettingWord::RemoveWord, w.word)}, "word-remove-" + std::to_string(i)),
            "word-entry-" + std::to_string(i)));
    }
    return with_description(
        section("Dictionary",
                {row("Add a word",
                     "If a word still comes out wrong, add it again with what Orlato types instead, such as vin put",
                     {input_field("Word or name", c.input.word, InputSlot::Word, "word"),
                      input_field("Sounds like (optional)", c.input.word_sounds_like, InputSlot::WordSoundsLike,
                                  "word-sounds-like"),
                      std::move(add)}),
                 std::move(words)}),
        "Names and terms you use. Orlato listens for them and spells them your way.");
}

// Works as dictionary does, with the trigger as the key: Remove sends the trigger, and the text
// goes along only when adding.
Widget snippets(const PageContext& c) {
    Widget add = button("Add the snippet",
                        {set(SettingWord::AddSnippet, TextPair{c.input.snippet_trigger, c.input.snippet_text})},
                        "snippet-add");
    // Unlike a dictionary word, a snippet needs both halves, since a phrase with no text would
    // have nothing to type.
    add.enabled = !c.input.snippet_trigger.empty() && !c.input.snippet_text.empty();
    Widget list = group("Your snippets", {}, "snippets-list");
    const std::vector<Snippet>& snippets = c.state.settings.snippets;
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        const Snippet& s = snippets[i];
        list.children.push_back(entry_row(
            s.trigger, s.text,
            button("Remove " + s.trigger, {set(SettingWord::RemoveSnippet, s.trigger)},
                   "snippet-remove-" + std::to_string(i)),
            "snippet-entry-" + std::to_string(i)));
    }
    return with_description(
        section("Snippets",
                {row("Add a snippet", "To change a snippet, add it again with the same phrase",
                     {input_field("What you say", c.input.snippet_trigger, InputSlot::SnippetTrigger, "snippet-trigger"),
                      input_field("What Orlato types", c.input.snippet_text, InputSlot::SnippetText, "snippet-text"),
                      std::move(add)}),
                 std::move(list)}),
        "Say a short phrase, such as my email, and Orlato types the text you saved for it.");
}

// The switch is the one part that follows the settings. The group under it is fixed help and stays
// in view when the switch is off.
Widget spoken_formatting(const PageContext& c) {
    return section(
        "Spoken formatting",
        {switch_for("Format by voice", "Say a command after a short pause, the way you would start a sentence",
                    SettingWord::SpokenFormatting, c.state.settings.spoken_formatting, "spoken-formatting"),
         group("What you can say",
               {row("New line, new paragraph", "Say it on its own, then pause, to start a new line", {}),
                row("Snake case, camel case, kebab case, all caps",
                    "Say it before the words to write that way, up to your next pause. Snake case user id types "
                    "user_id",
                    {})})},
        "formatting");
}

// Offers the four styles for one of the two cleanup settings. The setting word is passed in, so
// both rows share the same list and differ in what they store.
Widget cleanup_choice(std::string label, SettingWord setting, std::uint32_t stored, std::string id) {
    // The position in this list is the number that gets stored: choosing Coding prompt sends 2.
    // Reordering the names would change the meaning of settings already saved, and a new style has
    // to go at the end.
    constexpr std::array<std::string_view, 4> styles = {"As said", "Clean", "Coding prompt", "Email"};
    std::vector<ChoiceOption> options;
    for (std::uint32_t i = 0; i < styles.size(); ++i) options.push_back({std::string(styles[i]), set(setting, i)});
    std::optional<std::size_t> chosen;
    // A stored number of 4 or more has no name here, so nothing is marked as chosen instead of an
    // index past the options being passed on.
    if (stored < styles.size()) chosen = stored;
    // The label is used twice in one call and is copied both times. Moving it in one place could
    // leave the other empty, as the order in which arguments are evaluated is not fixed.
    return row(label, {}, {choice(label, std::move(options), chosen, std::move(id))});
}

// Turns the standing of the local text model into one line for text_models. An idle standing gives
// an empty text, which the caller takes as nothing to show.
std::string standing_text(const TextStanding& standing) {
    if (const auto* loading = std::get_if<StandingLoading>(&standing)) {
        // Tests whether a percentage is present, not whether it is above zero, so a read of 0
        // shows as "Loading, 0%". With no percentage, the wording depends on whether the graphics
        // card is being prepared.
        if (loading->read) return "Loading, " + std::to_string(*loading->read) + "%";
        return loading->card ? "Getting the graphics card ready. The first time takes a minute" : "Getting ready";
    }
    if (const auto* ready = std::get_if<StandingReady>(&standing)) {
        // The card is checked first, so fell_back matters only for a model that is ready on the
        // processor.
        if (ready->card) return "Ready on the graphics card";
        return ready->fell_back ? "Ready on the processor. The graphics card could not run it" : "Ready on the processor";
    }
    if (const auto* failure = std::get_if<Failure>(&standing)) return failure->reason;
    return {};
}

// Lists the online choice first if Pro is offered, then the models, then notes about the current
// choice. The notes come last because the missing-model flag is known only after every row has
// been visited.
Widget text_models(const PageContext& c) {
    const RewriteView& rewrite = c.state.rewrite;
    Widget models = section("Text model", {}, "text-models");
    if (c.services.pro) {
        Widget online = row("Online", "Answers in under a second on any PC", {}, "text-model-online");
        online.kind = WidgetKind::ListRow;
        Widget use = button(rewrite.with_pro ? "In use" : "Use",
                            {command(CommandWord::UseTextModel, std::string("online"))}, "text-model-online-use");
        // The choice already in use keeps its button, relabelled and disabled, so the row keeps
        // its shape and the same command cannot be sent again.
        use.enabled = !rewrite.with_pro;
        online.children.push_back(std::move(use));
        models.children.push_back(std::move(online));
    }
    bool chosen_missing = false;
    for (const ModelView& model : rewrite.models) {
        models.children.push_back(model_row(model, ModelUse::Text, c.services, "text-model-"));
        // Compares the whole variant, so a model in use counts as present only when it is exactly
        // Installed; a place of Missing, a progress or a failure all set the flag. The or keeps it
        // set through the rows that follow.
        chosen_missing = chosen_missing || (model.in_use && model.state != ModelState{ModelPlace::Installed});
    }
    models.children.push_back(text_widget("A model on this PC keeps what you say on this PC."));
    if (chosen_missing)
        models.children.push_back(
            text_widget("The text model is not on this PC. Download it below, or choose another."));
    // The standing describes the model on this PC, so it is left out while the online one is in
    // use, even if the host still reports one.
    if (const std::string standing = standing_text(rewrite.standing); !standing.empty() && !rewrite.with_pro) {
        Widget line = text_widget(standing, "text-model");
        // A failure's reason comes through standing_text as ordinary text, so the variant is asked
        // again here to give the line its error tone.
        if (std::holds_alternative<Failure>(rewrite.standing)) line.tone = NoticeTone::Error;
        models.children.push_back(std::move(line));
    }
    return models;
}

}  // namespace

Widget words_page(const PageContext& c) {
    return page_content("Words", {dictionary(c), snippets(c), spoken_formatting(c)});
}

// Both cleanup rows go through cleanup_choice, each with its own setting, so the two dictation
// keys can use different styles.
Widget cleanup_page(const PageContext& c) {
    const SettingsView& s = c.state.settings;
    // An empty text means that no key is set. The last section then points to the Shortcuts page,
    // as the sentence about holding a key would have a gap in it.
    const std::string& key = s.hotkey_command;
    return page_content(
        "Cleanup",
        {section("After dictation",
                 {cleanup_choice("Dictate", SettingWord::Cleanup, s.cleanup, "cleanup"),
                  cleanup_choice("Dictate, then press Enter", SettingWord::CleanupEnter, s.cleanup_enter,
                                 "cleanup-enter"),
                  text_widget("Clean takes out filler words, false starts and repeats, and fixes punctuation. Coding "
                              "prompt and Email rewrite what you said for that use.")}),
         text_models(c),
         section("Edit by voice", {text_widget(key.empty() ? "No key set. Choose one on the Shortcuts page"
                                                           : "Select text, hold " + key + " and say what to change")})});
}

// Everything shown comes from two places: the switches from the settings, the pipe name and the
// clients from the API's own state. The pipe and client rows are drawn whether or not the API is
// switched on.
Widget advanced_page(const PageContext& c) {
    const SettingsView& s = c.state.settings;
    const ApiView& api = c.state.api;
    Widget pipe = row("Pipe name", "Where programs find Orlato on this PC",
                      {button("Copy the pipe name", {CopyText{api.pipe}}, "pipe-copy")}, "pipe-name");
    // Shows the same text that the copy button puts on the clipboard; the two must stay the same
    // field.
    pipe.text = api.pipe;
    Widget clients = group("Connected programs", {}, "api-clients");
    for (const std::string& client : api.clients) clients.children.push_back(text_widget(client));
    // Stands in for the list when it is empty, so the group does not appear as a bare title.
    if (api.clients.empty()) clients.children.push_back(text_widget("No programs connected"));
    Widget docs = row("Documentation", "How to make a program work with Orlato",
                      {link("Documentation", std::string(k_product_site) + "/docs/api", "api-docs")});
    return page_content(
        "Advanced",
        {section("Local API",
                 {switch_for("Let other programs connect",
                             "Programs on this PC can start and stop dictation and receive what you say",
                             SettingWord::ApiEnabled, s.api_enabled, "api-enabled"),
                  switch_for("Send typed text to connected programs",
                             "Connected programs also receive what a dictation types, as it is typed",
                             SettingWord::ApiTranscript, s.api_transcript, "api-transcript"),
                  std::move(pipe), std::move(clients), std::move(docs)})});
}

}  // namespace orlato::window
