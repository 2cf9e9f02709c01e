// The Google set-up: a flow of four steps whose data lives in the host, so
// the page shows the step the host's state names and every button asks the
// host to move on.

#include <algorithm>
#include <array>

#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// Shows the Google set-up as a view of GoogleSetup, which comes with the state: google_page
// chooses the part for the current step, and its buttons send google commands. The path is to
// choose a service, prepare it, enter the key or the project, then check; the service picked first
// decides what the second and third steps show. Numbers from the state are cast to the enums in
// pages.h, so the order there has to match what the host sends. Once speech_ready is set, the
// steps give way to a closing page.
constexpr std::uint32_t k_steps = 4;

struct Region {
    std::string_view name;
    std::string_view location;
};

// The location is what is sent and compared, the name only what is shown. The Montréal literal is
// split after its escapes, because a hex escape takes in as many hex digits as follow and would
// swallow the next a.
constexpr std::array<Region, 8> k_regions = {{
    {"European Union", "eu"},
    {"United States", "us"},
    {"London", "europe-west2"},
    {"Frankfurt", "europe-west3"},
    {"Montr\xC3\xA9" "al", "northamerica-northeast1"},
    {"Tokyo", "asia-northeast1"},
    {"Singapore", "asia-southeast1"},
    {"Mumbai", "asia-south1"},
}};

Widget described_row(std::string label, std::string description, std::vector<Widget> controls = {}) {
    return row(std::move(label), std::move(description), std::move(controls));
}

Widget choose_service(const PageContext& c) {
    const GoogleSetup& g = c.state.google;
    Widget step = section("Use your own Google service", {}, "google-services");
    // Builds one selectable row: it is marked when the state's service number equals this one, and
    // a press sends that number with Open. The mark moves only when the next state names the new
    // service.
    const auto service_row = [&](GoogleService service, std::string label, std::string description, std::string id) {
        Widget r = row(std::move(label), std::move(description), {}, std::move(id));
        r.kind = WidgetKind::ListRow;
        r.selected = g.service == static_cast<std::uint32_t>(service);
        r.actions = {google(GoogleWord::Open, static_cast<std::uint32_t>(service))};
        return r;
    };
    if (c.services.gemini_key) {
        Widget gemini = service_row(GoogleService::Gemini, "Gemini API key",
                                    "A key from Google AI Studio, made in a minute. Free to try within Google's limits.",
                                    "google-service-gemini");
        gemini.text = "Recommended";
        step.children.push_back(std::move(gemini));
    }
    step.children.push_back(service_row(GoogleService::Cloud, "Google Cloud Speech-to-Text",
                                        "For people who already use Google Cloud. Needs a project with billing.",
                                        "google-service-cloud"));
    step.children.push_back(text_widget(
        "Either way your speech goes to Google under your own key, and the cost is on your Google bill."));
    return step;
}

// A service other than Gemini gets the Cloud instructions, the same split google_page makes for
// the third step.
Widget prepare(GoogleService service) {
    if (service == GoogleService::Gemini)
        return section("Get a Gemini API key",
                       {described_row("Sign in to Google AI Studio", "With any Google account",
                                      {link("Open Google AI Studio", "https://aistudio.google.com/app/apikey",
                                            "google-studio")}),
                        described_row("Choose Create API key", "If it asks for a project, let it make one"),
                        described_row("Copy the key", "You paste it here in the next step")});
    // Held once, so the command shown and the command copied cannot drift apart.
    constexpr std::string_view login = "gcloud auth application-default login";
    Widget command_text = text_widget(std::string(login), "google-login-command");
    return section(
        "Prepare your Google Cloud project",
        {described_row("Switch on the Speech-to-Text API", "In the Google Cloud console, for the project you want to use",
                       {link("Open the Cloud console",
                             "https://console.cloud.google.com/apis/library/speech.googleapis.com", "google-console")}),
         described_row("See that the project has billing", "Google does not recognize speech for a project without it"),
         described_row("Have a way to sign in", "Run this on this PC",
                       {std::move(command_text),
                        button("Copy the command", {CopyText{std::string(login)}}, "google-copy-command"),
                        text_widget("or download a service account key (role Cloud Speech Client) as JSON")})});
}

Widget gemini_key(const PageContext& c) {
    const GoogleSetup& g = c.state.google;
    const std::string store(c.words.credential_store);
    // A stored key is shown with Replace and Remove instead of a field. Once the state says
    // replacing, the entry field below is shown even though a key is still stored.
    if (c.state.gemini_key_stored && !g.replacing) {
        Widget replace = button("Replace", {google(GoogleWord::Replace)}, "google-replace");
        replace.description = "The stored key stays until you finish with a new one that works";
        return section("Your Gemini API key",
                       {text_widget("Stored in " + store), std::move(replace),
                        button("Remove", {google(GoogleWord::RemoveKey)}, "google-remove-key")});
    }
    // The field starts empty rather than with the stored key, unlike the project ID field in
    // connect_project, which is filled from the state.
    Widget key = text_field("Paste the key here", {}, {google(GoogleWord::Key, std::string{})}, "google-key");
    key.description = "Kept in " + store + ", never in a file";
    // PasteInto names the field by its id, so google-key has to stay the same in both places.
    return section("Paste your key", {std::move(key), button("Paste", {PasteInto{"google-key"}}, "google-paste")});
}

Widget connect_project(const PageContext& c) {
    const GoogleSetup& g = c.state.google;
    Widget project = text_field("Project ID", g.project_id, {google(GoogleWord::Project, std::string{})}, "google-project");
    project.description = "The project Google bills, by its ID rather than its name";
    std::vector<ChoiceOption> regions;
    std::optional<std::size_t> chosen;
    for (const Region& region : k_regions) {
        // Compared by location, not by name; a location outside k_regions leaves nothing selected.
        if (region.location == g.location) chosen = regions.size();
        regions.push_back({std::string(region.name), google(GoogleWord::Location, std::string(region.location))});
    }
    Widget location = choice("Region", std::move(regions), chosen, "google-location");
    location.description = "Where Google handles your speech";
    const std::string store(c.words.credential_store);
    // An account comes first, then a sign-in found on this PC, then the hint on how to get one;
    // with both an account and a sign-in the row names the account.
    std::string credentials = !g.account.empty() ? "The key of " + g.account + ", kept in " + store
                              : g.sign_in_found  ? "The Google sign-in on this PC, made with gcloud"
                                                 : "No Google sign-in on this PC yet. Choose a key file, or sign in with gcloud";
    Widget creds = row("Credentials", std::move(credentials),
                       {button("Choose a key file", {google(GoogleWord::PickKey)}, "google-pick-key"),
                        button("Use the Google sign-in on this PC instead", {google(GoogleWord::UseSignIn)},
                               "google-use-sign-in")});
    return section("Connect your project", {std::move(project), std::move(location), std::move(creds)});
}

// Idle has just the button, Checking adds a waiting text, and Done adds the answer, toned as
// success for Accepted and as an error for the rest.
Widget check(const PageContext& c, GoogleService service) {
    const GoogleCheck& check = c.state.google.check;
    Widget part = section("Check", {}, "google-check");
    const auto phase = static_cast<GooglePhase>(check.phase);
    if (phase == GooglePhase::Checking) {
        part.children.push_back(text_widget("Checking with Google", "google-check-text"));
    } else if (phase == GooglePhase::Done) {
        // A number outside the enumerators passes the cast and ends in the general answer of
        // google_outcome_text, with the error tone.
        const auto outcome = static_cast<GoogleOutcome>(check.outcome);
        Widget said = text_widget(google_outcome_text(service, outcome, check.text), "google-check-text");
        said.tone = outcome == GoogleOutcome::Accepted ? NoticeTone::Success : NoticeTone::Error;
        part.children.push_back(std::move(said));
    }
    Widget again = button("Check again", {google(GoogleWord::Check)}, "google-check-again");
    again.enabled = phase != GooglePhase::Checking;
    part.children.push_back(std::move(again));
    return part;
}

// Its Done button sends the same pair as Back in google_page: Close first, then the change to the
// Models page.
Widget ready(const PageContext& c) {
    const GoogleSetup& g = c.state.google;
    const std::string& key = c.state.settings.hotkey;
    return section("Ready to dictate",
                   {text_widget("The Google model " + g.model + " is your speech model"),
                    text_widget("Hold " + key + " and speak to try it"),
                    text_widget("To change the key or the project later, open Models and choose Change on the model."),
                    button("Done", {google(GoogleWord::Close), ShowPage{SettingsPage::Models}}, "google-done")},
                   "google-ready");
}

}  // namespace

// Gives two wordings where the remedy differs between a key and a project, and one where it does
// not. What Google said is used only for an unclear answer, at the end.
std::string google_outcome_text(GoogleService service, GoogleOutcome outcome, const std::string& said) {
    const bool cloud = service == GoogleService::Cloud;
    // Without a default label, a compiler that warns about unhandled enumerators can point out an
    // outcome added later without a text.
    switch (outcome) {
        case GoogleOutcome::Accepted:
            return cloud ? "Google accepts the project and its credentials." : "Google accepts this key.";
        case GoogleOutcome::Refused:
            return cloud ? "Google refused the credentials. Sign in again with gcloud, or choose a new key file."
                         : "Google does not know this key. Copy all of it again in Google AI Studio and paste it here.";
        case GoogleOutcome::NotAllowed:
            return cloud ? "The account may not use Speech-to-Text in this project. Switch the Speech-to-Text API on "
                           "for it, and give the account the role Cloud Speech Client."
                         : "The key is real, but it may not use the Gemini API. Make a new key in Google AI Studio, or "
                           "lift the restriction on this one.";
        case GoogleOutcome::NoBilling:
            return cloud ? "This project has no billing. Link a billing account to it in the Google Cloud console, "
                           "then check again."
                         : "Google wants billing set up for this key before it can be used. Set it up in Google AI "
                           "Studio, then check again.";
        case GoogleOutcome::AllowanceUsedUp:
            return "Google accepts this, but the allowance is used up for now. Try again in a while, or raise the "
                   "limit at Google.";
        case GoogleOutcome::NotFound:
            return "Google does not know this project in this region. Check the project ID, which is not its name or "
                   "its number, and the region.";
        case GoogleOutcome::NoSignIn:
            return "There is no Google sign-in on this PC. Run gcloud auth application-default login, or choose a key "
                   "file.";
        case GoogleOutcome::Unreachable:
            return cloud ? "Google could not be reached. Check your internet connection, or try another region, then "
                           "check again."
                         : "Google could not be reached. Check your internet connection, then check again.";
        case GoogleOutcome::Other:
            break;
    }
    return "Google did not give a clear answer.\n It said: " + said;
}

Widget google_page(const PageContext& c) {
    const GoogleSetup& g = c.state.google;
    const auto service = static_cast<GoogleService>(g.service);
    const WindowCommand close = google(GoogleWord::Close);
    // Back leaves the whole set-up from any step and goes to Models; it does not return to the
    // step before.
    std::vector<Widget> rows = {button("Back", {close, ShowPage{SettingsPage::Models}}, "back")};
    // Tested before the step, so a finished set-up shows its closing page whatever step the state
    // still names.
    if (g.speech_ready) {
        rows.push_back(ready(c));
        return page_content("Ready to dictate", std::move(rows));
    }
    // A step beyond the last is held at index 3, so a 7 from the state shows the check as "Step 4
    // of 4".
    const std::uint32_t step = std::min(g.step, k_steps - 1);
    // Steps count from 0 in the state and from 1 on the page. The 4 in the text is written out and
    // has to change together with k_steps and the cases below.
    rows.push_back(heading("Step " + std::to_string(step + 1) + " of 4", "google-step"));
    switch (step) {
        case 0:
            rows.push_back(choose_service(c));
            break;
        case 1:
            rows.push_back(prepare(service));
            break;
        case 2:
            rows.push_back(service == GoogleService::Gemini ? gemini_key(c) : connect_project(c));
            break;
        default:
            rows.push_back(check(c, service));
            break;
    }
    // At step 2 Next carries 3; at step 3 the sum equals k_steps and Finish takes its place.
    if (step + 1 < k_steps) {
        rows.push_back(button("Next", {google(GoogleWord::Step, step + 1)}, "google-next"));
    } else {
        Widget finish = button("Finish", {google(GoogleWord::Finish)}, "google-finish");
        // Both tests are needed: Accepted is number 0, so a zero outcome means acceptance only
        // once the phase is Done. While a new check runs, Finish is disabled again.
        finish.enabled = static_cast<GooglePhase>(g.check.phase) == GooglePhase::Done &&
                         static_cast<GoogleOutcome>(g.check.outcome) == GoogleOutcome::Accepted;
        rows.push_back(std::move(finish));
    }
    return page_content("Google", std::move(rows));
}

}  // namespace orlato::window
