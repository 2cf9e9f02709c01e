// The first-run pages: the choice of what turns speech into text, the local
// models to download, and the try-out step that follows a download.

#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// Builds the step in layers: the practice field is there on every draw, while the download and
// closing rows come and go with the state. welcome_local_page shows it in place of the model list
// once its step is TryOut.
Widget welcome_try(const PageContext& c) {
    const SettingsView& s = c.state.settings;
    const std::string& key = s.hotkey;
    Widget step = section("Hold " + key + " and speak", {}, "welcome-try");
    step.description = "Let go when you are done. Or press it once to start and once to stop";
    std::vector<Widget>& rows = step.children;
    if (!s.hotkey_enter.empty())
        rows.push_back(row(s.hotkey_enter + " also presses Enter for you",
                           "For chats and search boxes: speak, let go, and it is sent", {}));
    // The field is filled from the window's own input, so a redraw caused by download progress
    // puts back what was already typed or dictated into it.
    Widget practice = input_field({}, c.input.practice, InputSlot::Practice, "welcome-practice");
    practice.placeholder = "Click here, hold " + key + " and say something";
    rows.push_back(std::move(practice));
    // The download the user chose runs while they read; the model is theirs
    // once the host names it in the status.
    for (const ModelView& model : c.state.models.list) {
        // The state holds a place, a progress or a failure, and get_if gives null for the other
        // two. A model that is not being fetched therefore adds no row here.
        if (const auto* progress = std::get_if<Progress>(&model.state)) {
            rows.push_back(text_widget("Downloading " + size_text(progress->done) + " of " + size_text(progress->total)));
            // The model's id goes into the widget id, so two downloads running at once keep
            // separate bars.
            rows.push_back(progress_bar(*progress, "welcome-progress-" + model.id));
        }
    }
    // This test stands apart from the loop above, so a progress bar and the closing rows can
    // appear together. It also guards the dereference of the optional name below.
    if (c.state.status.model) {
        rows.push_back(heading("Orlato is ready"));
        rows.push_back(text_widget("Dictation uses " + *c.state.status.model +
                                   ". It works in every program, wherever the cursor is."));
        rows.push_back(row("From now on",
                           "Orlato keeps running in " + std::string(c.words.tray_place) +
                               ". Its icon there opens Settings, where you change the keys, the microphone and the "
                               "model.",
                           {}));
        // Both buttons carry this same command, so the host is told the welcome is over whichever
        // way the user leaves.
        const WindowCommand done = command(CommandWord::WelcomeDone);
        rows.push_back(button("Done", {done, CloseWindow{}}, "welcome-done"));
        rows.push_back(button("Open Settings", {done, ShowPage{SettingsPage::Settings}}, "welcome-settings"));
    }
    return step;
}

}  // namespace

// The Pro and Google choices depend on which services are on. The local model and the button to
// set up later do not, so the page has a way onward even with both services off.
Widget welcome_page(const PageContext& c) {
    const std::string& key = c.state.settings.hotkey;
    std::vector<Widget> rows = {
        heading("Welcome to Orlato"),
        text_widget("Hold " + key +
                    " and speak. Your words are typed wherever the cursor is, in any program. First, choose what turns "
                    "your speech into text."),
    };
    if (c.services.pro) {
        // The button is finished before it is moved into the group, because its description has to
        // be set on the widget itself.
        Widget start = button("Get started", {ShowPage{SettingsPage::WelcomePro}}, "welcome-pro");
        start.description = "Nothing to download, and as fast on any PC";
        rows.push_back(group("Dictate with Orlato Pro",
                             {text_widget("Text appears while you speak"),
                              text_widget("More than 60 languages, also mixed in one sentence"),
                              text_widget("Nothing to download, no graphics card needed"), std::move(start)},
                             "welcome-choice-pro"));
    }
    rows.push_back(group("A model on this PC",
                         {text_widget("Free"), text_widget("Your voice stays on this PC, and it works offline"),
                          text_widget("Text appears when you stop speaking"),
                          button("Choose a model", {ShowPage{SettingsPage::WelcomeLocal}}, "welcome-local")},
                         "welcome-choice-local"));
    // The Google and later buttons send this because they leave the welcome pages for good. The
    // Pro and local buttons lead to further welcome pages and leave it out; on the local path the
    // try-out step sends it.
    const WindowCommand done = command(CommandWord::WelcomeDone);
    if (c.services.google)
        rows.push_back(button("Use my own Google API key",
                              {done, google(GoogleWord::Open, 0u), ShowPage{SettingsPage::Google}}, "welcome-google"));
    rows.push_back(button("Set up later", {done, ShowPage{SettingsPage::Settings}}, "welcome-later"));
    return page_content("Welcome to Orlato", std::move(rows));
}

Widget welcome_local_page(const PageContext& c) {
    // The step is checked first because both views share one page: the same
    // SettingsPage::WelcomeLocal draws the list or the try-out depending on it.
    if (c.input.step == PageStep::TryOut) return page_content("Welcome to Orlato", {welcome_try(c)});
    const std::optional<std::string>& card = c.state.models.graphics_card;
    // The parentheses around the choice of sentence matter: + binds tighter than ?:, so without
    // them the text would be joined to the optional before the test.
    std::vector<Widget> rows = {
        text_widget("Pick one to download. " +
                    (card ? "They run on your " + *card + ", which is fast with every one of them."
                          : std::string("Slower on this PC, which has no graphics card it can use"))),
        text_widget("Downloads come from Hugging Face. Nothing you say is sent anywhere."),
    };
    Widget models = group({}, {}, "welcome-models");
    for (const ModelView& model : c.state.models.list) {
        // The list also holds models that do not run on this PC, and those have nothing to
        // download.
        if (!model.local) continue;
        Widget entry = row(model.name, model.summary, {}, "welcome-model-" + model.id);
        entry.kind = WidgetKind::ListRow;
        entry.text = "A download of " + size_text(model.bytes);
        // One press does two things: it asks the host to install this model by id, and it reopens
        // this page at TryOut, where the branch at the top takes over and welcome_try shows the
        // progress.
        entry.actions = {command(CommandWord::InstallModel, model.id),
                         ShowPage{SettingsPage::WelcomeLocal, PageStep::TryOut}};
        models.children.push_back(std::move(entry));
    }
    rows.push_back(std::move(models));
    return page_content("Welcome to Orlato", std::move(rows));
}

}  // namespace orlato::window
