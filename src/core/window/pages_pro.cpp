// The Orlato Pro page and the welcome's Orlato Pro step: the account's sign-in
// as the host's account thread last reported it, and whether dictation uses
// Orlato Pro.

#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// The limits are inclusive: 0 and 1 give "a minute", 2 to 5 give "a few minutes", and 10 gives "10
// minutes". The result must fit after "It works for ".
std::string code_lifetime(std::uint32_t minutes) {
    if (minutes <= 1) return "a minute";
    if (minutes <= 5) return "a few minutes";
    return std::to_string(minutes) + " minutes";
}

// Shared by the Pro page and the welcome step, so a change to its rows or ids shows in both.
Widget account(const PageContext& c) {
    const ProView& pro = c.state.pro;
    Widget part = section("Account", {}, "pro-account");
    // A reference into part, so each row pushed here is already in the section that is returned.
    std::vector<Widget>& rows = part.children;
    // Built once because both sign-in branches show it; each row takes a copy.
    const Widget cancel = button("Cancel", {command(CommandWord::ProCancel)}, "pro-cancel");
    // The number is cast without a range check, so a value matching no enumerator falls to the
    // default and offers sign-in, as SignedOut does.
    switch (static_cast<ProWho>(pro.who)) {
        case ProWho::SigningIn:
            // An empty code means the sign-in finishes in the browser alone; otherwise the user
            // must type the code there, so it is shown with a copy button.
            if (pro.code.empty()) {
                rows.push_back(row("Opening your browser",
                                   "Sign in with Google there. Orlato signs in by itself when you are done.", {cancel}));
            } else {
                Widget code = text_widget(pro.code, "pro-code");
                code.description = "This code shows it is this PC signing in. It works for " +
                                   code_lifetime(pro.code_minutes);
                rows.push_back(row("Finish in your browser", "Sign in with Google, then type this code",
                                   {std::move(code), button("Copy the code", {CopyText{pro.code}}, "pro-copy-code"),
                                    cancel}));
            }
            break;
        case ProWho::SignedIn: {
            rows.push_back(heading("Signed in"));
            Widget signed_in = row("Account", "Signed in with Google",
                                   {button("Sign out", {command(CommandWord::ProSignOut)}, "pro-sign-out")},
                                   "pro-email");
            signed_in.text = pro.email;
            rows.push_back(std::move(signed_in));
            break;
        }
        case ProWho::SignedOut:
        default:
            rows.push_back(button("Sign in with Google", {command(CommandWord::ProSignIn)}, "pro-sign-in"));
            break;
    }
    // Stands outside the switch, so a problem is shown below the rows of whichever state the
    // account is in.
    if (pro.problem) {
        Widget problem = text_widget(*pro.problem, "pro-problem");
        problem.tone = NoticeTone::Error;
        rows.push_back(std::move(problem));
    }
    return part;
}

// Orlato Pro is the online model that is not Google's.
const ModelView* pro_model(const Models& models) {
    // The first match in list order wins, and null means the list has no such model. The pointer
    // refers into models.list, so it must not outlive that list.
    for (const ModelView& model : models.list)
        if (!model.local && !model.google) return &model;
    return nullptr;
}

}  // namespace

Widget pro_page(const PageContext& c) {
    std::vector<Widget> rows = {account(c)};
    const ModelView* model = pro_model(c.state.models);
    // The null test must come first. Without a model the page takes the other branch and shows the
    // row with no Use button.
    if (model && model->in_use) {
        Widget in_use = button("In use", {}, "pro-in-use");
        in_use.enabled = false;
        rows.push_back(row("Dictation uses Orlato Pro", {}, {std::move(in_use)}, "pro-speech-model"));
    } else {
        std::vector<Widget> controls;
        // The button depends only on the model being listed, not on the account being signed in.
        if (model) controls.push_back(button("Use Orlato Pro", {command(CommandWord::UseModel, model->id)}, "pro-use"));
        rows.push_back(row("Dictation uses another model", {}, std::move(controls), "pro-speech-model"));
    }
    return page_content("Orlato Pro", std::move(rows));
}

Widget welcome_pro_page(const PageContext& c) {
    std::vector<Widget> rows = {button("Back", {ShowPage{SettingsPage::Welcome}}, "back"),
                                heading("Dictate with Orlato Pro"), account(c)};
    // Until the account is signed in, the step offers only Back and the account section, so
    // WelcomeDone cannot be sent from here.
    if (static_cast<ProWho>(c.state.pro.who) == ProWho::SignedIn) {
        // Both ways out carry this command ahead of their own action, so the welcome is marked
        // done whichever button is pressed.
        const WindowCommand done = command(CommandWord::WelcomeDone);
        rows.push_back(button("Done", {done, CloseWindow{}}, "welcome-done"));
        rows.push_back(button("Open Settings", {done, ShowPage{SettingsPage::Settings}}, "welcome-settings"));
    }
    return page_content("Welcome to Orlato", std::move(rows));
}

}  // namespace orlato::window
