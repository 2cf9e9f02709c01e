/*
 * Checks the pages that list, add and first choose speech models. A model's state decides which
 * buttons and texts its row has, and the services passed to build decide which online models and
 * hints appear at all. What the host knows arrives in the window state, while text still being
 * typed and the current welcome step arrive in PageInput, so a case may have to change either one
 * before it builds again.
 */
#include <gtest/gtest.h>

#include "support/page_trees.h"
#include "support/window_samples.h"

namespace orlato::window {
namespace {

using namespace test_pages;

// Looks at direct children only and keeps their order, so a comparison also fixes the order of the
// buttons in a row.
std::vector<std::string> child_labels(const Widget& w, WidgetKind kind) {
    std::vector<std::string> out;
    for (const Widget& child : w.children)
        if (child.kind == kind) out.push_back(child.label);
    return out;
}

TEST(ModelsPage, EachModelStateOffersItsButtons) {
    // One row for each kind of state: a place, a running download or a failure. Being in use
    // changes only the first button, from "Use" to "In use", and an online model has nothing to
    // remove. Sizes are in decimal megabytes, so 5'000'000 bytes reads "5 MB".
    const struct {
        bool local;
        bool in_use;
        ModelState state;
        std::vector<std::string> buttons;
        std::vector<std::string> texts;
    } cases[] = {
        {true, false, ModelPlace::Missing, {"Download"}, {}},
        {true, false, Progress{5'000'000, 147'000'000}, {"Cancel"}, {"Downloading 5 MB of 147 MB"}},
        {true, false, ModelPlace::Installed, {"Use", "Remove Tiny from this PC"}, {"Downloaded"}},
        {true, true, ModelPlace::Installed, {"In use", "Remove Tiny from this PC"}, {"Downloaded"}},
        {true, false, Failure{"The download broke off."}, {"Retry"}, {"The download broke off."}},
        {false, false, ModelPlace::Online, {"Use"}, {}},
        {false, true, ModelPlace::Online, {"In use"}, {}},
    };
    for (const auto& c : cases) {
        WindowState state = bare_state();
        ModelView m = test::sample_model(1, c.state);
        m.id = "tiny";
        m.name = "Tiny";
        m.local = c.local;
        m.in_use = c.in_use;
        // The sample may bring a Google service or missing languages. Both are cleared so that
        // only the table's values decide the row.
        m.google.reset();
        m.lacks.clear();
        state.models.list = {m};
        const Widget page = build(SettingsPage::Models, state, {}, k_all);
        const Widget& r = get(page, "model-tiny");
        EXPECT_EQ(child_labels(r, WidgetKind::Button), c.buttons) << r.label;
        EXPECT_EQ(child_labels(r, WidgetKind::Text), c.texts);
        // The progress bar is there exactly when the state is a Progress, in the other rows it
        // must be absent.
        EXPECT_EQ(find_widget(r, "model-tiny-progress") != nullptr, std::holds_alternative<Progress>(c.state));
        const std::string tiny = "tiny";
        const std::pair<const char*, WindowCommand> sends[] = {
            {"model-tiny-use", command(CommandWord::UseModel, tiny)},
            {"model-tiny-download", command(CommandWord::InstallModel, tiny)},
            {"model-tiny-retry", command(CommandWord::InstallModel, tiny)},
            {"model-tiny-cancel", command(CommandWord::CancelInstall, tiny)},
            {"model-tiny-remove", command(CommandWord::RemoveModel, tiny)},
        };
        for (const auto& [id, sent] : sends) {
            // Absent buttons are passed over, because the list of labels above has already fixed
            // which ones exist. Download and retry send the same command.
            if (const Widget* control = find_widget(r, id)) {
                EXPECT_EQ(first_command(*control), sent) << id;
            }
        }
    }
}

TEST(ModelsPage, GroupsSplitOnlineAndLocalAndServicesNotBuiltAreLeftOut) {
    WindowState state = bare_state();
    // One model of each sort: online, online but needing the user's own Google service, and local.
    state.models.list = {model_of("pro", ModelPlace::Online, false), model_of("gemini", ModelPlace::Missing, false, 0),
                         model_of("base", ModelPlace::Installed, true)};
    const Widget without = build(SettingsPage::Models, state, {}, k_none);
    // Without services nothing is left for the online group, so the group itself goes and not just
    // its rows.
    EXPECT_EQ(find_widget(without, "models-online"), nullptr);
    EXPECT_EQ(find_widget(without, "model-gemini"), nullptr);
    EXPECT_NE(find_widget(without, "model-base"), nullptr);
    const Widget with = build(SettingsPage::Models, state, {}, k_all);
    EXPECT_EQ(get(with, "models-online").children.size(), 2u);
    const Widget& set_up = get(with, "model-gemini-google");
    EXPECT_EQ(set_up.label, "Set up");
    // The host opens the setup for service 0 first, then the window turns to the Google page that
    // shows it.
    EXPECT_EQ(set_up.actions,
              (std::vector<WidgetAction>{google(GoogleWord::Open, 0u), ShowPage{SettingsPage::Google}}));
    // The model's state is Missing, but it is not a file to fetch, so Set up stands in for
    // Download.
    EXPECT_EQ(find_widget(with, "model-gemini-download"), nullptr);
}

TEST(ModelsPage, NotesSayWhatTheListLacks) {
    WindowState state = bare_state();
    ModelView m = test::sample_model(1, ModelPlace::Installed);
    m.local = true;
    m.in_use = true;
    m.lacks = {"Welsh"};
    m.fit = Fit::Slow;
    state.models.list = {m};
    // The list says the model is in use while the status has none. The summary row follows the
    // status and reads "Not chosen".
    state.status.model.reset();
    state.models.engine = Failure{"No connection."};
    Widget page = build(SettingsPage::Models, state, {}, k_all);
    const Widget& current = get(page, "speech-model");
    EXPECT_EQ(current.text, "Not chosen");
    EXPECT_EQ(current.description,
              "Choose a speech model to start dictating. Use an online model, or download one that runs on this PC.");
    for (const char* text : {"Does not know Welsh", "May be slow on this PC",
                             "This model does not know Welsh. Choose another model, or change the languages under General.",
                             "None of these runs well on this PC. Orlato Pro runs online, so it is quick on any PC.",
                             "This PC has no graphics card they can use, so the smaller ones answer sooner.",
                             "The engine that runs models on this PC could not be downloaded. No connection.",
                             "Nothing is downloaded yet"})
        EXPECT_TRUE(shows(page, text)) << text;
    EXPECT_EQ(find_widget(page, "graphics-card"), nullptr);

    // Naming a graphics card brings up its switch, which was absent just above.
    state.models.graphics_card = "Intel Arc A770";
    state.models.disk_bytes = 1'500'000'000;
    state.models.engine = Progress{1, 2};
    page = build(SettingsPage::Models, state, {}, k_none);
    // This hint recommends an online model, so it goes when the online service is not built in,
    // although the model still fits poorly.
    EXPECT_FALSE(shows(page, "None of these runs well on this PC. Orlato Pro runs online, so it is quick on any PC."));
    EXPECT_TRUE(shows(page, "Getting the engine that runs models on this PC"));
    EXPECT_EQ(get(page, "engine-progress").progress, (Progress{1, 2}));
    // Decimal units again: 1'500'000'000 bytes is 1.5 GB.
    EXPECT_EQ(get(page, "disk-space").text, "1.5 GB used");
    EXPECT_EQ(get(page, "graphics-card").on_command, set(SettingWord::GraphicsCard, true));
    EXPECT_EQ(get(page, "add-model").actions, std::vector<WidgetAction>{ShowPage{SettingsPage::AddModel}});
}

TEST(AddModelPage, FindsWithTheTypedSourceAndAddsUsableFiles) {
    WindowState state = bare_state();
    PageInput input;
    Widget page = build(SettingsPage::AddModel, state, input);
    // Nothing has been typed yet, so there is no source to look for.
    EXPECT_FALSE(get(page, "add-model-find").enabled);
    EXPECT_EQ(get(page, "back").actions, std::vector<WidgetAction>{ShowPage{SettingsPage::Models}});
    input.model_source = "https://huggingface.co/ggerganov/whisper.cpp";
    page = build(SettingsPage::AddModel, state, input);
    EXPECT_EQ(get(page, "add-model-source").input, InputSlot::ModelSource);
    // The command takes the source from the typed input, so the page must be built again after
    // each change or the button would send old text.
    EXPECT_EQ(first_command(get(page, "add-model-find")), command(CommandWord::FindModel, input.model_source));

    // The last field tells whether the file can be used. Both files are counted and listed, but
    // only the first gets an Add button.
    state.finder.files = {{"ggml-base.bin", 147'951'465, "ggml, base", true}, {"model.safetensors", 10, "", false}};
    state.finder.error = "One file is not in ggml format.";
    page = build(SettingsPage::AddModel, state, input);
    EXPECT_EQ(get(page, "add-model-files").label, "Found 2 files");
    // Rounded to the nearest megabyte: 147'951'465 bytes is 147.95 MB, shown as 148.
    EXPECT_EQ(get(page, "add-model-file-0").text, "148 MB");
    // Add sends the file's index in the finder's list, not its name, so the order of that list
    // must match the ids.
    EXPECT_EQ(first_command(get(page, "add-model-add-0")), command(CommandWord::AddModel, 0u));
    EXPECT_EQ(find_widget(page, "add-model-add-1"), nullptr);
    EXPECT_EQ(get(page, "add-model-error").tone, NoticeTone::Error);

    for (const auto& [added, text] : {std::pair{"Base", "Base is now one of your speech models."},
                                      std::pair{"", "The model is now one of your speech models."}}) {
        // A fresh Finder drops the files and the error from above, so only added shapes the page.
        state.finder = Finder{};
        state.finder.added = added;
        page = build(SettingsPage::AddModel, state, input);
        EXPECT_EQ(get(page, "add-model-added").label, text);
        // The finder is cleared before leaving, or its last result would still be in the state on
        // the next visit.
        EXPECT_EQ(get(page, "add-model-done").actions,
                  (std::vector<WidgetAction>{command(CommandWord::ClearFinder), ShowPage{SettingsPage::Models}}));
    }
}

TEST(WelcomeLocalPage, ChoosingAModelDownloadsItAndShowsTheTryOut) {
    WindowState state = bare_state();
    ModelView m = test::sample_model(1, ModelPlace::Missing);
    m.id = "base";
    m.local = true;
    state.models.list = {m};
    Widget page = build(SettingsPage::WelcomeLocal, state);
    EXPECT_TRUE(shows(page, "Pick one to download. Slower on this PC, which has no graphics card it can use"));
    const Widget& entry = get(page, "welcome-model-base");
    EXPECT_EQ(entry.text, "A download of 296 MB");
    // One click both starts the download and moves this page to its second step, so the user can
    // read on while the model arrives.
    EXPECT_EQ(entry.actions, (std::vector<WidgetAction>{command(CommandWord::InstallModel, std::string("base")),
                                                        ShowPage{SettingsPage::WelcomeLocal, PageStep::TryOut}}));
    state.models.graphics_card = "Radeon RX 6600";
    EXPECT_TRUE(shows(build(SettingsPage::WelcomeLocal, state),
                      "Pick one to download. They run on your Radeon RX 6600, which is fast with every one of them."));

    PageInput input;
    // The step and the practice text belong to PageInput, so setting them needs no change to the
    // state from the host.
    input.step = PageStep::TryOut;
    input.practice = "hello";
    // With the download at 10 of 100 and no model in the status, the page shows progress and
    // offers no way to finish yet.
    state.models.list[0].state = Progress{10, 100};
    page = build(SettingsPage::WelcomeLocal, state, input, k_none, k_linux_words);
    EXPECT_EQ(get(page, "welcome-try").label, "Hold Ctrl+Alt+Space and speak");
    EXPECT_EQ(get(page, "welcome-practice").placeholder, "Click here, hold Ctrl+Alt+Space and say something");
    EXPECT_EQ(get(page, "welcome-practice").text, "hello");
    EXPECT_NE(find_widget(page, "welcome-progress-base"), nullptr);
    EXPECT_EQ(find_widget(page, "welcome-done"), nullptr);
    // The list entry still says Progress here. The Done button and the closing text depend on the
    // status having a model, not on the download's state.
    state.status.model = "Base";
    page = build(SettingsPage::WelcomeLocal, state, input, k_none, k_linux_words);
    EXPECT_TRUE(shows(page, "Dictation uses Base. It works in every program, wherever the cursor is."));
    EXPECT_TRUE(shows(page, "Orlato keeps running in the system tray. Its icon there opens Settings, where you change "
                            "the keys, the microphone and the model."));
    // The host is told that the welcome is over before the window closes.
    EXPECT_EQ(get(page, "welcome-done").actions,
              (std::vector<WidgetAction>{command(CommandWord::WelcomeDone), CloseWindow{}}));
}

}  // namespace
}  // namespace orlato::window
