// The Models page and its model rows, and the page that adds a model from
// Hugging Face or a file.

#include <algorithm>

#include "core/window/page_parts.h"

namespace orlato::window {

// Puts the separator in front of a part only once joined holds text, so there is none at the start
// or the end. An empty list gives an empty string, and {"Thai", "Lao"} with ", " gives "Thai,
// Lao".
std::string join(const std::vector<std::string>& parts, std::string_view between) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += between;
        joined += part;
    }
    return joined;
}

// Takes both arguments by value and moves them in, so callers that pass std::move(rows) hand over
// a finished list and must not use it afterwards.
Widget page_content(std::string title, std::vector<Widget> rows) {
    Widget page;
    page.kind = WidgetKind::Page;
    page.label = std::move(title);
    page.children = std::move(rows);
    return page;
}

namespace {

std::string fit_text(Fit fit) {
    switch (fit) {
        case Fit::Well:
            return "Runs well on this PC";
        case Fit::Slow:
            return "May be slow on this PC";
        case Fit::Heavy:
            return "Too heavy for this PC";
    }
    // Reached only by a value outside the three cases. With no default in the switch, compilers
    // can warn when an enumerator is added without a text.
    return {};
}

// Online models are Orlato Pro's and Google's; each shows only where this
// build can set its service up.
bool offered(const ModelView& model, const PageServices& services) {
    // Local models skip the service check, so they are listed whatever the build can set up.
    if (model.local) return true;
    return model.google ? services.google : services.pro;
}

// A model that is downloading or has failed holds Progress or Failure rather than a ModelPlace, so
// it counts as not usable, the same as a Missing one.
bool usable(const ModelView& model) {
    return std::holds_alternative<ModelPlace>(model.state) && std::get<ModelPlace>(model.state) != ModelPlace::Missing;
}

}  // namespace

// Children are added in display order: fit, missing languages, state, use, removal, Google. Widget
// ids carry the prefix but commands carry the bare model.id: prefix "model-" and model "base" give
// the id "model-base-use" and a command for "base".
Widget model_row(const ModelView& model, ModelUse use, const PageServices& services, const std::string& prefix) {
    const std::string id = prefix + model.id;
    Widget r;
    r.kind = WidgetKind::ListRow;
    r.id = id;
    r.label = model.name;
    r.description = model.summary;
    r.text = model.detail;
    // The fit is optional, and it is read only after this test has found one.
    if (model.local && model.fit) r.children.push_back(text_widget(fit_text(*model.fit)));
    if (!model.lacks.empty()) r.children.push_back(text_widget("Does not know " + join(model.lacks, ", ")));
    if (const auto* progress = std::get_if<Progress>(&model.state)) {
        r.children.push_back(text_widget("Downloading " + size_text(progress->done) + " of " + size_text(progress->total)));
        r.children.push_back(progress_bar(*progress, id + "-progress"));
        r.children.push_back(button("Cancel", {command(CommandWord::CancelInstall, model.id)}, id + "-cancel"));
    } else if (const auto* failure = std::get_if<Failure>(&model.state)) {
        Widget reason = text_widget(failure->reason);
        reason.tone = NoticeTone::Error;
        r.children.push_back(std::move(reason));
        // Retry sends the same InstallModel command as Download; only the label and the id differ.
        r.children.push_back(button("Retry", {command(CommandWord::InstallModel, model.id)}, id + "-retry"));
    } else if (std::get<ModelPlace>(model.state) == ModelPlace::Missing && !model.google) {
        r.children.push_back(button("Download", {command(CommandWord::InstallModel, model.id)}, id + "-download"));
    } else if (std::get<ModelPlace>(model.state) == ModelPlace::Installed && model.local) {
        r.children.push_back(text_widget("Downloaded"));
    }
    // A model in use gets a disabled button with no actions in place of Use, whatever its state.
    // This test must come first, since such a model can also be usable.
    if (model.in_use) {
        Widget in_use = button("In use", {}, id + "-in-use");
        in_use.enabled = false;
        r.children.push_back(std::move(in_use));
    } else if (usable(model)) {
        // The row looks the same for both uses; only the command differs, so the caller's use
        // decides which setting the button changes.
        const CommandWord word = use == ModelUse::Speech ? CommandWord::UseModel : CommandWord::UseTextModel;
        r.children.push_back(button("Use", {command(word, model.id)}, id + "-use"));
    }
    // Two variants are equal only when they hold the same alternative with the same value, so a
    // download under way or a failure compares unequal and offers no Remove. A model in use can
    // still be removed.
    if (model.local && model.state == ModelState{ModelPlace::Installed})
        r.children.push_back(button("Remove " + model.name + " from this PC",
                                    {command(CommandWord::RemoveModel, model.id)}, id + "-remove"));
    if (model.google && services.google) {
        // Every state but Missing counts as set up, so the label is "Change" even for a Failure.
        const bool set_up = model.state != ModelState{ModelPlace::Missing};
        r.children.push_back(button(set_up ? "Change" : "Set up",
                                    {google(GoogleWord::Open, *model.google), ShowPage{SettingsPage::Google}},
                                    id + "-google"));
    }
    return r;
}

Widget models_page(const PageContext& c) {
    const Models& models = c.state.models;
    std::vector<Widget> rows;
    Widget current = row("Speech model", {}, {}, "speech-model");
    // An empty status.model means no model is chosen; the same test adds the hint to the
    // description below.
    current.text = c.state.status.model.value_or("Not chosen");
    if (!c.state.status.model)
        current.description =
            "Choose a speech model to start dictating. Use an online model, or download one that runs on this PC.";
    rows.push_back(std::move(current));
    // Both groups are filled in the loop but added to the page only after it, and only if they
    // have children, so a heading never stands over an empty list.
    Widget online = group("Online", {}, "models-online");
    Widget local = group("On this PC", {}, "models-local");
    std::vector<std::string> current_lacks;
    bool any_local = false;
    bool any_runs_well = false;
    for (const ModelView& model : models.list) {
        // Skipping here also keeps a hidden model out of the language notice and the two flags
        // below, so the advice on the page speaks only of models the user can see.
        if (!offered(model, c.services)) continue;
        (model.local ? local : online).children.push_back(model_row(model, ModelUse::Speech, c.services, "model-"));
        if (model.in_use) current_lacks = model.lacks;
        any_local = any_local || model.local;
        // An optional without a value is unequal to Fit::Well, so a local model of unknown fit
        // does not count as running well.
        any_runs_well = any_runs_well || (model.local && model.fit == Fit::Well);
    }
    if (!online.children.empty()) rows.push_back(std::move(online));
    if (!local.children.empty()) rows.push_back(std::move(local));
    if (!current_lacks.empty())
        rows.push_back(text_widget("This model does not know " + join(current_lacks, ", ") +
                                   ". Choose another model, or change the languages under General."));
    // With two local models rated Slow and Heavy, any_local is true and any_runs_well false, so
    // the hint appears, provided this build offers Orlato Pro. With no local models there is
    // nothing to compare and it stays out.
    if (any_local && !any_runs_well && c.services.pro)
        rows.push_back(text_widget("None of these runs well on this PC. Orlato Pro runs online, so it is quick on any PC."));
    // This hint and the graphics card section further down exclude each other: both test
    // models.graphics_card, one for no value and one for a value.
    if (any_local && !models.graphics_card)
        rows.push_back(text_widget("This PC has no graphics card they can use, so the smaller ones answer sooner."));
    // The engine has its own state, apart from the models' states. Anything other than Progress or
    // Failure adds no row.
    if (const auto* progress = std::get_if<Progress>(&models.engine)) {
        rows.push_back(text_widget("Getting the engine that runs models on this PC"));
        rows.push_back(progress_bar(*progress, "engine-progress"));
    } else if (const auto* failure = std::get_if<Failure>(&models.engine)) {
        Widget failed = text_widget("The engine that runs models on this PC could not be downloaded. " + failure->reason);
        failed.tone = NoticeTone::Error;
        rows.push_back(std::move(failed));
    }
    Widget add = row("Add a model", "From Hugging Face or a file on this PC", {}, "add-model");
    add.kind = WidgetKind::ListRow;
    // The action sits on the row itself rather than on a button inside it.
    add.actions = {ShowPage{SettingsPage::AddModel}};
    rows.push_back(std::move(add));
    if (models.graphics_card)
        rows.push_back(section("Graphics card", {switch_for("Run on the graphics card", *models.graphics_card,
                                                            SettingWord::GraphicsCard, c.state.settings.graphics_card,
                                                            "graphics-card")}));
    Widget storage = row("Disk space", {}, {button("Open folder", {command(CommandWord::OpenModelsDir)}, "models-folder")},
                         "disk-space");
    // Zero bytes gets its own sentence instead of a size.
    storage.text = models.disk_bytes == 0 ? "Nothing is downloaded yet" : size_text(models.disk_bytes) + " used";
    rows.push_back(section("Storage", {std::move(storage)}));
    return page_content("Models", std::move(rows));
}

Widget add_model_page(const PageContext& c) {
    const Finder& finder = c.state.finder;
    std::vector<Widget> rows = {button("Back", {ShowPage{SettingsPage::Models}}, "back")};
    Widget source = input_field("Hugging Face link or file path", c.input.model_source, InputSlot::ModelSource,
                                "add-model-source");
    source.description = "Paste the link of a model page or of a file in it, or type a path";
    source.placeholder = "https://huggingface.co/ggerganov/whisper.cpp";
    // The command and the enabled flag are both worked out from the input as it is while the page
    // is built, so the page has to be built again after typing for the button to change.
    Widget find = button("Find", {command(CommandWord::FindModel, c.input.model_source)}, "add-model-find");
    // Find is off while the field is empty and while an earlier search is still busy, which keeps
    // a second one from being started here.
    find.enabled = !c.input.model_source.empty() && !finder.busy;
    rows.push_back(row("Hugging Face link or file path", {}, {std::move(source), std::move(find)}));
    rows.push_back(row("A file on this PC", "Orlato keeps a copy of it, so the file can be moved afterwards",
                       {button("Browse for a file", {command(CommandWord::PickModelFile)}, "add-model-browse")}));
    // The optional holds the message itself, so its presence means busy. The busy, error, files
    // and added parts are tested separately and can appear together.
    if (finder.busy) rows.push_back(text_widget(*finder.busy, "add-model-busy"));
    if (finder.error) {
        Widget error = text_widget(*finder.error, "add-model-error");
        error.tone = NoticeTone::Error;
        rows.push_back(std::move(error));
    }
    if (!finder.files.empty()) {
        const std::size_t n = finder.files.size();
        Widget found = group(n == 1 ? "Found 1 file" : "Found " + std::to_string(n) + " files", {}, "add-model-files");
        // The index is the file's place in finder.files, and AddModel sends only that index. Any
        // filtering or sorting for display must keep the original index, or Add would name another
        // file.
        for (std::uint32_t i = 0; i < n; ++i) {
            const FinderFile& file = finder.files[i];
            Widget entry = row(file.path, file.detail, {}, "add-model-file-" + std::to_string(i));
            entry.kind = WidgetKind::ListRow;
            entry.text = size_text(file.bytes);
            // Unusable files stay in the list with their detail but get no Add button. If only
            // files 0 and 2 of three are usable, the buttons are "add-model-add-0" and
            // "add-model-add-2".
            if (file.usable)
                entry.children.push_back(
                    button("Add", {command(CommandWord::AddModel, i)}, "add-model-add-" + std::to_string(i)));
            found.children.push_back(std::move(entry));
        }
        rows.push_back(std::move(found));
    }
    // Three cases: no value means nothing was added, an empty string means a model was added
    // without a name to show, and other text is put into the sentence.
    if (finder.added) {
        rows.push_back(text_widget(finder.added->empty() ? "The model is now one of your speech models."
                                                         : *finder.added + " is now one of your speech models.",
                                   "add-model-added"));
        // ClearFinder comes ahead of the page change in the list. The Back button at the top only
        // changes the page and sends no such command.
        rows.push_back(button("Back to Models", {command(CommandWord::ClearFinder), ShowPage{SettingsPage::Models}},
                              "add-model-done"));
    }
    rows.push_back(text_widget("Works with Whisper models in ggml format (.bin) that are public on Hugging Face or "
                               "saved on this PC. Models in GGUF, PyTorch or safetensors format need converting first."));
    return page_content("Add a model", std::move(rows));
}

}  // namespace orlato::window
